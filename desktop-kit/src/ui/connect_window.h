// The window that shows how to connect AI assistants to the program's `mcp`
// mode: the set-up texts for Claude Desktop, Claude Code and Codex, each in a box
// with a Copy button. The application supplies its own introduction.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/node.h"

namespace kit {

struct ConnectWindowProps {
  std::string intro;                     // the first paragraph
  std::string examples;                  // what to ask, in the "Try it" step
  ui::Node extra;                        // shown after the introduction; empty: nothing
  std::optional<std::string> note_lead;  // put before the closing note
  std::function<void()> on_close;        // backdrop, close button, Escape
};

// Closes on a click on the dimmed backdrop, on the close button and on Escape,
// never on a click inside the window.
ui::Node ConnectWindow(const ConnectWindowProps& props);

struct SnippetProps {
  std::string text;
  bool operator==(const SnippetProps&) const = default;
};

// A text in a box with a Copy button; once the clipboard holds the text the
// button reads "Copied ✓" for as long as the snippet lives; a failed write says
// so under the box.
ui::Node Snippet(const SnippetProps& props);

// What a Copy button says when the clipboard could not be written.
inline constexpr std::string_view kCopyFailed = "Could not copy \u2014 select the text and copy it";

// Writes `text` through the host's clipboard in a task of the current scope, then
// calls `done` with whether the clipboard holds it (not called when the scope has
// ended meanwhile).
void copy_text(std::string text, std::function<void(bool copied)> done);

}  // namespace kit
