// HTML as the page's parser reads it: the elements that have no content, and
// text escaped for an element's content or an attribute's value. The headless
// host's html() and the first render's markup write it the same way.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace ui {

inline constexpr std::array<std::string_view, 14> kVoidElements = {
    "area",  "base", "br",   "col",    "embed", "hr",  "img",
    "input", "link", "meta", "source", "track", "wbr", "param"};

inline bool is_void_element(std::string_view tag) {
  return std::find(kVoidElements.begin(), kVoidElements.end(), tag) != kVoidElements.end();
}

// Appends `text` with &, < and > escaped, and " too inside an attribute's value.
inline void append_html_escaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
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
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace ui
