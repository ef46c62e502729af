/*
 * Builds the dialog that explains how to connect AI clients to this program, and the copy boxes it
 * uses. The set-up texts come from client_setup_snippets_for_exe for the application's id, and the
 * window arranges them as numbered steps. Each box is a component with its own copy state, so
 * copying one leaves the others' buttons alone. A copy runs as a task: the click spawns it, the
 * clipboard write is awaited, and the callback then updates the box.
 */
#include "desktop-kit/src/ui/connect_window.h"

#include <utility>

#include "desktop-kit/src/client_setup.h"
#include "desktop-kit/src/services.h"
#include "desktop-kit/src/ui/escape.h"
#include "ui/ui.h"

namespace kit {

namespace {

// Where Claude runs in the browser; it reaches only servers on the internet.
constexpr std::string_view kClaudeWeb = "https://claude.ai";

ui::Node step(std::string number, std::string title, std::vector<ui::Node> body) {
  std::vector<ui::Node> children;
  // The number has a span of its own so that it can be styled apart from the title; both stay
  // inside one heading.
  children.push_back(
      ui::h3().child(ui::span().cls("kit-connect-num").text(std::move(number)), ui::text(std::move(title))));
  for (auto& node : body) children.push_back(std::move(node));
  return ui::div().cls("kit-connect-step").children(std::move(children));
}

ui::Node hint(std::string text) { return ui::p().cls("kit-modal-hint").text(std::move(text)); }

ui::Node snippet(const std::string& text) { return ui::component(Snippet, SnippetProps{text}); }

}  // namespace

namespace {

ui::Task<void> copy_task(std::string text, std::function<void(bool)> done) {
  ui::ClipboardAwaiter writing = ui::write_clipboard(std::move(text));  // named: see ui/dialog.h
  const bool copied = co_await writing;
  // Reached only once the write has finished, so the callback gets the real outcome and not merely
  // that a copy was requested.
  done(copied);
}

}  // namespace

void copy_text(std::string text, std::function<void(bool copied)> done) {
  ui::spawn(copy_task(std::move(text), std::move(done)));
}

ui::Node Snippet(const SnippetProps& props) {
  // Nothing tried yet, or whether the last try put the text on the clipboard.
  auto copied = ui::use_signal(std::optional<bool>());
  // Three cases: empty shows "Copy" alone, true shows "Copied ✓", and false shows "Copy" again
  // with the alert under the box, so the user can retry.
  const std::optional<bool> state = copied.read();
  return ui::div().cls("kit-connect-snippet").child(
      ui::pre().text(props.text),
      ui::button()
          .cls("kit-connect-copy")
          .attr("type", "button")
          .on_click([copied, text = props.text] {
            // The write ends some time after the click, when the box may already be gone, hence
            // try_set and not set.
            copy_text(text, [copied](bool ok) { copied.try_set(ok); });
          })
          .text(state && *state ? "Copied ✓" : "Copy"),
      state && !*state ? ui::p().cls("kit-modal-hint kit-copy-failed").attr("role", "alert").text(std::string(kCopyFailed))
                       : ui::empty());
}

ui::Node ConnectWindow(const ConnectWindowProps& props) {
  const KitApp* app = service_app();
  // Before the kit knows its application, id and name are empty strings and the window still
  // renders, with gaps where they would appear.
  const std::string id = app ? std::string(app->id) : std::string();
  const std::string name = app ? std::string(app->name) : std::string();
  const ClientSetup setup = client_setup_snippets_for_exe(id);
  // Shared by the backdrop, the close button and Escape. The check matters because calling an
  // empty std::function throws.
  auto close = [on_close = props.on_close] {
    if (on_close) on_close();
  };
  // A hook, so it must run on every render and not inside a condition; each render hands it the
  // current close handler.
  use_escape(close);

  std::vector<ui::Node> body;
  body.push_back(ui::p().text(props.intro));
  body.push_back(props.extra);
  body.push_back(step("1", "Claude Desktop",
                      {ui::p().cls("kit-modal-hint").child(
                           ui::text("Settings → Developer → Edit Config, paste this in and save, then quit Claude and "
                                    "open it again. If the file already has an "),
                           ui::code().text("mcpServers"), ui::text(" section, add just the "), ui::code().text(id),
                           ui::text(" entry to it.")),
                       snippet(setup.claude_desktop), hint("The file: " + setup.config_file)}));
  body.push_back(step("2", "Claude Code", {hint("Run this once in a terminal:"), snippet(setup.claude_code)}));
  body.push_back(step("3", "Codex", {hint("Run this once in a terminal:"), snippet(setup.codex)}));
  body.push_back(step("4", "Try it", {hint("Ask: " + props.examples)}));
  // The added space separates the application's sentence from the fixed one; without a lead
  // nothing is put in front.
  const std::string lead = props.note_lead ? *props.note_lead + " " : std::string();
  body.push_back(ui::p().cls("kit-modal-hint kit-connect-note").child(
      ui::text(lead + "Claude in the browser (" + std::string(kClaudeWeb) +
               ") can’t use this: it only connects to servers on the internet, and " + name +
               " runs on your computer. Any other app that speaks MCP can, with the same command: "),
      ui::code().text(setup.exe + " mcp")));

  // The window is nested in the backdrop, so its clicks would bubble up to the close handler. The
  // empty handler with stop_propagation on the window prevents that; without it, pressing Copy or
  // selecting text would close the dialog.
  return ui::div().cls("kit-modal-backdrop").on_click(close).child(
      ui::div()
          .cls("kit-modal-window kit-connect-window")
          .attr("role", "dialog")
          .on_click([] {}, {.stop_propagation = true})
          .child(ui::div().cls("kit-modal-head").child(
                     ui::h2().text("Use " + name + " from Claude or Codex"),
                     ui::button()
                         .cls("kit-modal-close")
                         .attr("type", "button")
                         .attr("title", "Close")
                         .on_click(close)
                         .text("×")),
                 ui::div().cls("kit-modal-body").children(std::move(body))));
}

}  // namespace kit
