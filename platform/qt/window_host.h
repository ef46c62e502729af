// Starting the window: what main calls in window mode. No Qt types here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/window.h"
#include "ui/node.h"

namespace platform {

// Prepares the process for the web engine, before the Qt application object is
// made: registers the app: scheme, sets the variables the engine would add to the
// environment later (when other threads may read it) and, when running as root
// (the effective user id is 0), turns the engine's sandbox off, which it refuses
// to run under root.
void prepare_web_engine();

struct WindowHooks {
  std::function<void()> first_render;  // the page has applied the first render
  std::function<void(const std::string&)> open_link;  // a link asked for a new window
  std::function<void(std::string_view)> trace;        // names each step of start-up as it is reached
};

// Opens the window with `root` mounted and runs the event loop until the window
// closes; returns the loop's exit code. SIGTERM and SIGINT close the window (see
// quit_signals.h). The window and the application object are not torn down: the
// caller ends the process next (std::_Exit), as the program's main does.
int run_window(int& argc, char** argv, const WindowConfig& config, ui::Node (*root)(),
               const WindowHooks& hooks = {});

// Ends the event loop (the window closes with it).
void quit_window_loop();

}  // namespace platform
