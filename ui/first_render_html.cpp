#include "ui/first_render_html.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/html_text.h"

namespace ui {

namespace {

struct Node {
  PatchOp::Kind kind;
  std::string name;   // tag
  std::string text;   // a text node's
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::uint32_t> children;
  bool placed = false;
};

// Elements with no content, and elements whose content the HTML parser reads as
// raw text, keeps apart or cuts a first line break from: a tree holding these is
// left to the script. Content the parser would move (a table's, a paragraph's)
// the bridge notices, as a node whose parent is not the patch's.
constexpr std::array<std::string_view, 13> kApart = {"script",  "xmp",       "textarea", "title",   "template",
                                                     "noscript", "pre",      "listing",  "iframe",  "plaintext",
                                                     "select",  "noembed",   "noframes"};

bool among(std::string_view name, const auto& list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The parser turns CR into LF and drops NUL: such text would not come back as it is.
bool parses_as_written(std::string_view text) {
  return text.find('\r') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    (c >= 'A' && c <= 'Z') || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

class Writer {
 public:
  explicit Writer(const std::map<std::uint32_t, Node>& nodes) : nodes_(nodes) {}

  bool children_of(std::uint32_t parent, const std::vector<std::uint32_t>& children, bool in_svg) {
    bool last_text = false;
    for (std::uint32_t id : children) {
      const Node& n = nodes_.at(id);
      const bool text = n.kind == PatchOp::Kind::CreateText;
      // Two texts in a row would parse as one node.
      if (text && last_text) return false;
      last_text = text;
      if (!node(id, n, in_svg, parent)) return false;
    }
    return true;
  }

  std::string html;
  std::string order = "[";
  std::size_t written = 0;

 private:
  void note(std::uint32_t id, char kind, std::uint32_t parent) {
    ++written;
    if (order.size() > 1) order += ',';
    order += '[';
    order += std::to_string(id);
    order += ",\"";
    order += kind;
    order += "\",";
    order += std::to_string(parent);
    order += ']';
  }

  bool node(std::uint32_t id, const Node& n, bool in_svg, std::uint32_t parent) {
    switch (n.kind) {
      case PatchOp::Kind::CreateText:
        // An empty text gives no node at all.
        if (n.text.empty() || !parses_as_written(n.text)) return false;
        note(id, 't', parent);
        append_html_escaped(html, n.text, false);
        return true;
      case PatchOp::Kind::CreatePlaceholder:
        note(id, 'c', parent);
        html += "<!---->";
        return true;
      case PatchOp::Kind::CreateElement:
      case PatchOp::Kind::CreateSvg: {
        const bool svg = n.kind == PatchOp::Kind::CreateSvg;
        // The parser puts an element in the SVG namespace exactly below <svg>.
        if (svg != (in_svg || n.name == "svg")) return false;
        if (!plain_name(n.name)) return false;
        if (!svg && among(n.name, kApart)) return false;
        // The parser lowercases HTML tag names; the SVG ones it fixes itself.
        if (!svg && std::any_of(n.name.begin(), n.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
          return false;
        }
        note(id, 'e', parent);
        html += '<';
        html += n.name;
        for (const auto& [name, value] : n.attrs) {
          if (!plain_name(name) || !parses_as_written(value)) return false;
          html += ' ';
          html += name;
          html += "=\"";
          append_html_escaped(html, value, true);
          html += '"';
        }
        html += '>';
        if (!svg && is_void_element(n.name)) return n.children.empty();
        if (!svg && n.name == "style") return style_content(id, n);
        if (!children_of(id, n.children, svg)) return false;
        html += "</";
        html += n.name;
        html += '>';
        return true;
      }
      default: return false;
    }
  }

  // A stylesheet's text is raw text to the parser: written as it is, it comes
  // back as one text node, unless it holds the end tag.
  bool style_content(std::uint32_t id, const Node& n) {
    if (n.children.size() > 1) return false;
    if (n.children.size() == 1) {
      const std::uint32_t text_id = n.children.front();
      const Node& text = nodes_.at(text_id);
      if (text.kind != PatchOp::Kind::CreateText || text.text.empty() || !parses_as_written(text.text)) return false;
      std::string lower = text.text;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (lower.find("</style") != std::string::npos) return false;
      note(text_id, 't', id);
      html += text.text;
    }
    html += "</style>";
    return true;
  }

  const std::map<std::uint32_t, Node>& nodes_;
};

}  // namespace

std::optional<FirstRenderHtml> first_render_html(const Patch& patch) {
  std::map<std::uint32_t, Node> nodes;
  std::vector<std::uint32_t> top;
  auto made = [&](std::uint32_t id) -> Node* {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
  };
  for (const PatchOp& op : patch) {
    switch (op.kind) {
      case PatchOp::Kind::CreateElement:
      case PatchOp::Kind::CreateSvg:
      case PatchOp::Kind::CreateText:
      case PatchOp::Kind::CreatePlaceholder: {
        if (op.id == 0 || nodes.count(op.id)) return std::nullopt;
        Node n{op.kind, op.name, op.kind == PatchOp::Kind::CreateText ? op.value : std::string(), {}, {}, false};
        nodes.emplace(op.id, std::move(n));
        break;
      }
      case PatchOp::Kind::SetAttr: {
        Node* n = made(op.id);
        if (n == nullptr || (n->kind != PatchOp::Kind::CreateElement && n->kind != PatchOp::Kind::CreateSvg)) {
          return std::nullopt;
        }
        // A repeated attribute would be dropped by the parser, not replaced.
        for (const auto& a : n->attrs) {
          if (a.first == op.name) return std::nullopt;
        }
        n->attrs.emplace_back(op.name, op.value);
        break;
      }
      case PatchOp::Kind::Listen:
        if (made(op.id) == nullptr) return std::nullopt;
        break;  // the script adds listeners
      case PatchOp::Kind::Append: {
        Node* child = made(op.id);
        if (child == nullptr || child->placed) return std::nullopt;
        child->placed = true;
        if (op.other == 0) {
          top.push_back(op.id);
        } else {
          Node* parent = made(op.other);
          if (parent == nullptr) return std::nullopt;
          parent->children.push_back(op.id);
        }
        break;
      }
      default: return std::nullopt;
    }
  }
  for (const auto& [id, n] : nodes) {
    if (!n.placed) return std::nullopt;
  }
  Writer writer(nodes);
  // Nodes placed only below each other (a loop) are never reached from the top.
  if (!writer.children_of(0, top, false) || writer.written != nodes.size()) return std::nullopt;
  writer.order += ']';
  return FirstRenderHtml{std::move(writer.html), std::move(writer.order)};
}

}  // namespace ui
