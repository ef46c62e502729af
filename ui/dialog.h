// Native file dialogs as awaitables of a task:
//   ui::FileDialog images{ui::FileDialog::Kind::OpenFiles, "Add screenshots", "Images", {"png", "jpg", "jpeg"}};
//   auto picked = co_await ui::file_dialog(images);
//   if (picked.empty()) co_return;  // cancelled
// (g++ 12 miscompiles a braced request written inside the co_await expression.)
// The window shows the system's dialog; the headless host answers with what the
// test decides (cancelled by default).
#pragma once

#include <coroutine>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct FileDialog {
  enum class Kind { OpenFile, OpenFiles, OpenFolder, SaveFile };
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

}  // namespace ui
