// The window that shows how to connect AI assistants to the program's `mcp`
// mode: the set-up texts for Claude Desktop, Claude Code and Codex, each in a box
// with a Copy button. The application supplies its own introduction.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

// A text in a box with a Copy button; once copied the button reads "Copied ✓"
// for as long as the snippet lives.
ui::Node Snippet(const SnippetProps& props);

// The page script that puts `text` on the clipboard: the asynchronous clipboard
// interface, else the page's copy command on a temporary text area.
std::string copy_script(const std::string& text);

}  // namespace kit
