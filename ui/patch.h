// Patch operations: what the renderer asks the page to do. Node ids are chosen by
// the renderer; id 0 is the page's mount point. The bridge script applies them in
// order (assets/bridge.js); the headless host applies them to an in-memory DOM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct PatchOp {
  enum class Kind : std::uint8_t {
    CreateElement,   // id, name = tag
    CreateSvg,       // id, name = tag, in the SVG namespace
    CreateText,      // id, value = text
    CreatePlaceholder,  // id (an empty comment that keeps a place)
    SetAttr,         // id, name, value
    RemoveAttr,      // id, name
    SetText,         // id, value
    Listen,          // id, name = event, value = options ("p": prevent default, "s": stop propagation)
    Unlisten,        // id, name = event
    Append,          // other = parent, id = child (also moves)
    InsertBefore,    // other = the node to insert before, id = node (also moves)
    Remove,          // id (with its subtree)
  };
  Kind kind;
  std::uint32_t id = 0;
  std::uint32_t other = 0;
  std::string name;
  std::string value;
};

using Patch = std::vector<PatchOp>;

// The patch as the bridge script reads it: a JSON array of arrays, e.g.
// [["ce",4,"div"],["sa",4,"class","card"],["l",4,"click","s"],["ap",0,4]] (a
// listener's options come last, only when it has some). Text that is not UTF-8
// is sent with replacement characters.
std::string patch_json(const Patch& patch);

// Appends `text` as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

// `script` as the text of an inline <script> element in a page. The script is
// made of patch_json, append_json_string and other JSON values around fixed
// code, so every "<" is inside a string: each becomes "\u003C", and no text
// ("</script>", "<!--") can end the element early or change how it is parsed.
std::string inline_script_text(std::string_view script);

}  // namespace ui
