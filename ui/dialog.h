// Native dialogs and the system clipboard as awaitables of a task:
//   ui::FileDialog images{ui::FileDialog::Kind::OpenFiles, "Add screenshots", "Images", {"png", "jpg", "jpeg"}};
//   auto picked = co_await ui::file_dialog(images);
//   if (picked.empty()) co_return;  // cancelled
// (g++ 12 miscompiles a braced request written inside the co_await expression.)
//   ui::ConfirmAwaiter asking = ui::confirm_dialog("Release 1.2 (7) to Production?");
//   if (!co_await asking) co_return;  // Cancel
//   ui::ClipboardAwaiter writing = ui::write_clipboard(text);
//   const bool copied = co_await writing;
// (Keep these awaiters in a named variable: g++ 12 miscompiles a task that awaits
// one as a temporary inside a condition.)
// The window shows the system's dialog and writes the system's clipboard; the
// headless host answers with what the test decides (dialogs cancelled by default,
// clipboard writes kept and successful unless the test makes them fail).
#pragma once

#include <coroutine>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct FileDialog {
  // Confirm: a question with OK and Cancel; `title` is the question, and the
  // answer is not empty when the user chose OK.
  enum class Kind { OpenFile, OpenFiles, OpenFolder, SaveFile, Confirm };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::string filter_name;              // e.g. "Images"; empty: no filter
  std::vector<std::string> extensions;  // without dots, e.g. {"png", "jpg"}
  std::string start;                    // folder to start in, or the suggested file to save
};

struct FileDialogAwaiter {
  FileDialog request;
  std::uint64_t id = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  // The chosen paths; empty when the dialog was cancelled or could not be shown.
  std::vector<std::string> await_resume();
};

inline FileDialogAwaiter file_dialog(FileDialog request) { return FileDialogAwaiter{std::move(request)}; }

// True when the user answered OK; false for Cancel, a closed dialog or a host
// without dialogs.
struct ConfirmAwaiter {
  FileDialogAwaiter dialog;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { dialog.await_suspend(h); }
  bool await_resume() { return !dialog.await_resume().empty(); }
};

inline ConfirmAwaiter confirm_dialog(std::string question) {
  FileDialog request;
  request.kind = FileDialog::Kind::Confirm;
  request.title = std::move(question);
  return ConfirmAwaiter{FileDialogAwaiter{std::move(request)}};
}

// True when the system clipboard holds `text` afterwards; false when the write
// failed or the host has no clipboard.
struct ClipboardAwaiter {
  std::string text;
  std::uint64_t id = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  bool await_resume();
};

inline ClipboardAwaiter write_clipboard(std::string text) { return ClipboardAwaiter{std::move(text)}; }

}  // namespace ui
