// The window host is built twice: into the static library the window tests link,
// and into its own shared library, "marquelind-window.so", which the program
// loads in window mode only. `marquelind mcp` thus never loads the window toolkit
// (Qt Widgets, WebEngine, WebChannel) and starts without paying for it.
//
// The library's one entry point hands back the functions main calls. Everything
// below the window host (core, ui, platform) stays in the executable, which
// exports it to the library: one copy of each, so both sides share one UI runtime.
// No Qt types here.
#pragma once

#include "platform/qt/window_host.h"

namespace platform {

struct WindowModule {
  void (*prepare_web_engine)();
  int (*run_window)(int& argc, char** argv, const WindowConfig& config, ui::Node (*root)(),
                    const WindowHooks& hooks);
  void (*quit_window_loop)();
  bool (*prefers_light)();  // the desktop portal's appearance setting
};

inline constexpr const char* kWindowModuleFile = "marquelind-window.so";
inline constexpr const char* kWindowModuleEntry = "marquelind_window_module";

}  // namespace platform

// The library's entry point, looked up by name.
extern "C" const platform::WindowModule* marquelind_window_module();
