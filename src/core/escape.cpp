/*
 * Builds escaped copies of a text byte by byte for TOML and XML, and by one replacement for the
 * shell. Bytes of multi-byte UTF-8 characters pass through unchanged. Only the XML form can fail.
 */
#include "src/core/escape.h"

#include <fmt/format.h>

#include "src/core/text.h"

namespace mq {

std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Plain char may be signed, so a UTF-8 byte such as 0xC3 would compare as negative and be
    // taken for a control character below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

Result<std::string> xml_escaped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (c < 0x20) {
          return make_error(fmt::format(
              "it holds the control character U+{:04X}, which an XML file cannot hold", c));
        }
        out += ch;
    }
  }
  return out;
}

// Nothing can be escaped inside single quotes, so each ' closes the word, adds \' and opens it
// again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) { return "'" + replace_all(text, "'", "'\\''") + "'"; }

}  // namespace mq
