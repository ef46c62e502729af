/*
 * Writes patches and strings as text that can be read both as JSON and as JavaScript source.
 * patch_json goes through the operations in order and picks the fields to write by their kind; the
 * texts among them pass through append_json_string, which repairs the UTF-8 before it escapes.
 * inline_script_text is a separate last step for a script that is already put together. No state
 * is kept between calls.
 */
#include "ui/patch.h"

#include "src/core/text.h"

namespace ui {
namespace {

// These codes are a contract with the script that applies the patch, so a change here needs the
// same change there. A value outside the enum gives "?".
const char* op_code(PatchOp::Kind k) {
  switch (k) {
    case PatchOp::Kind::CreateElement: return "ce";
    case PatchOp::Kind::CreateSvg: return "cs";
    case PatchOp::Kind::CreateText: return "ct";
    case PatchOp::Kind::CreatePlaceholder: return "cp";
    case PatchOp::Kind::SetAttr: return "sa";
    case PatchOp::Kind::RemoveAttr: return "ra";
    case PatchOp::Kind::SetText: return "st";
    case PatchOp::Kind::Listen: return "l";
    case PatchOp::Kind::Unlisten: return "u";
    case PatchOp::Kind::Append: return "ap";
    case PatchOp::Kind::InsertBefore: return "ib";
    case PatchOp::Kind::Remove: return "rm";
  }
  return "?";
}

// The output is also read as JavaScript source (the host sends patches inside a
// script), so U+2028 and U+2029, which end a line there, are escaped too.
void append_escaped_utf8(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // In UTF-8 the two characters are the bytes E2 80 A8 and E2 80 A9. The length test keeps the
    // look ahead inside the text, and skipping two bytes here plus one in the loop passes the
    // whole character.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (mq::is_valid_utf8(text)) {
    append_escaped_utf8(out, text);
  } else {
    // The repaired copy is a temporary that lives until the call ends, which is long enough for
    // the view passed on.
    append_escaped_utf8(out, mq::utf8_lossy(text));
  }
  out += '"';
}

std::string inline_script_text(std::string_view script) { return mq::replace_all(script, "<", "\\u003C"); }

std::string patch_json(const Patch& patch) {
  std::string out;
  out.reserve(patch.size() * 24);
  out += '[';
  bool first = true;
  for (const auto& op : patch) {
    if (!first) out += ',';
    first = false;
    out += "[\"";
    out += op_code(op.kind);
    out += '"';
    // Placing operations name the parent or anchor first and the node second, so putting node 7
    // before node 5 gives ["ib",5,7].
    switch (op.kind) {
      case PatchOp::Kind::Append:
      case PatchOp::Kind::InsertBefore:
        out += ',' + std::to_string(op.other) + ',' + std::to_string(op.id);
        break;
      default:
        out += ',' + std::to_string(op.id);
        break;
    }
    // Kinds that carry no text add nothing here; removing node 9 is just ["rm",9].
    switch (op.kind) {
      case PatchOp::Kind::CreateElement:
      case PatchOp::Kind::CreateSvg:
      case PatchOp::Kind::RemoveAttr:
      case PatchOp::Kind::Unlisten:
        out += ',';
        append_json_string(out, op.name);
        break;
      case PatchOp::Kind::Listen:
        out += ',';
        append_json_string(out, op.name);
        if (!op.value.empty()) {
          out += ',';
          append_json_string(out, op.value);
        }
        break;
      case PatchOp::Kind::CreateText:
      case PatchOp::Kind::SetText:
        out += ',';
        append_json_string(out, op.value);
        break;
      case PatchOp::Kind::SetAttr:
        out += ',';
        append_json_string(out, op.name);
        out += ',';
        append_json_string(out, op.value);
        break;
      default:
        break;
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace ui
