/*
 * Builds the inputs the account cards share and wraps the file dialogs as tasks. Both pickers only
 * fill in a request and await the same helper, which reduces the dialog's list of paths to one
 * path or nothing. The controls keep no state of their own: they draw the status or signal they
 * are given and report back through a callback or that signal.
 */
#include "src/workspace/pages/accounts/account_inputs.h"

#include <utility>

#include "src/workspace/view/status_pill.h"
#include "ui/dialog.h"

namespace mq {

namespace {

// The request is taken by value so that the coroutine owns it while the dialog is open.
ui::Task<std::optional<std::string>> one_path(ui::FileDialog request) {
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  // An empty first path counts as a cancel, so callers never receive an empty text as a choice.
  if (picked.empty() || picked.front().empty()) co_return std::nullopt;
  co_return std::move(picked.front());
}

}  // namespace

ui::Task<std::optional<std::string>> pick_file(std::string title, std::string filter_name,
                                               std::vector<std::string> extensions) {
  ui::FileDialog request{ui::FileDialog::Kind::OpenFile, std::move(title), std::move(filter_name),
                         std::move(extensions), {}};
  co_return co_await one_path(std::move(request));
}

ui::Task<std::optional<std::string>> pick_save_file(std::string title, std::string suggested_name) {
  ui::FileDialog request{ui::FileDialog::Kind::SaveFile, std::move(title), {}, {}, std::move(suggested_name)};
  co_return co_await one_path(std::move(request));
}

ui::Node account_field(std::string label, ui::Node body, std::string_view cls) {
  return ui::div().cls(std::string(cls)).child(ui::label().cls("build-config-label").text(std::move(label)),
                                               std::move(body));
}

ui::Node connection_test_row(const JobStatus& status, std::function<void()> start) {
  // Disabled while a test runs, so a second click cannot start another one beside it.
  ui::Node button = ui::button().cls("btn btn-sm").flag("disabled", status.is_running()).on_click(std::move(start));
  if (status.is_running()) {
    button.child(ui::span().cls("spinner spinner-dark")).text(" Testing…");
  } else {
    button.text("Test connection");
  }
  return ui::div().cls("conn-test").child(
      std::move(button), ui::div().cls("publish-status-row").child(publish_status_pill(status, "Not tested yet")));
}

ui::Node password_input(ui::Signal<std::string> value, std::string_view placeholder) {
  // The field shows the signal's text and writes each edit back to it; "new-password" asks the
  // browser not to fill in a saved password.
  return ui::input()
      .cls("text-input")
      .attr("type", "password")
      .attr("autocomplete", "new-password")
      .attr("placeholder", std::string(placeholder))
      .attr("value", value.read())
      .on_input([value](const std::string& text) { value.set(text); });
}

ui::Node external_link(std::string_view href, std::string text) {
  return ui::a().attr("href", std::string(href)).attr("target", "_blank").text(std::move(text));
}

}  // namespace mq
