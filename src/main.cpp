// Start-up: the window, or the MCP server when the first argument is "mcp".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop-kit/src/app.h"
#include "desktop-kit/src/links.h"
#include "desktop-kit/src/shell_probe.h"
#if MQ_WINDOW
#include "platform/module.h"
#include "platform/qt/window_module.h"
#include "platform/theme.h"
#endif
#include "src/app/app_root.h"
#include "src/app/kit_glue.h"
#include "src/core/environment.h"
#include "src/core/log.h"
#include "src/app/startup.h"
#include "src/app/toolpath.h"
#include "src/app/window.h"
#include "src/workspace/mcp/server.h"

int main(int argc, char** argv) {
  const std::function<void(std::string_view)> trace = mq::startup_trace_from_env();
  if (trace) trace("main");
  kit::init_kit(mq::marquelind_kit_app());

  // Tools the user set up in the shell profile are found from a desktop start too.
  const std::function<std::optional<std::string>()> login_shell_path = kit::login_shell_path;

  if (argc > 1 && std::string_view(argv[1]) == "mcp") {
    // The login shell is asked at once, on its own thread. Nothing waits for it
    // but the first program a tool starts or looks up on PATH: the handshake and
    // the tools that only read or edit the project answer at once. Children get
    // the fixed PATH from platform::tool_path(); the environment keeps its own.
    // The wait is longer than the probe's own time limit, so a slow profile's
    // answer is still taken, as a build needs it.
    mq::BackgroundToolPath tool_path(login_shell_path);
    tool_path.install(kit::kLoginShellTimeout + std::chrono::seconds(1));
    mq::run_mcp_server();
    return 0;
  }

#if MQ_WINDOW
  // Without a display the window system would abort the process; say why instead.
  if (!mq::window_display_available(mq::env_var)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(mq::kNoDisplayMessage.size()), mq::kNoDisplayMessage.data());
    return 1;
  }
#endif

  mq::install_console_logger();

#if !MQ_WINDOW
  std::fprintf(stderr, "marquelind: this build has no window; only `marquelind mcp` is available\n");
  return 1;
#else
  // The window host's library, beside the executable.
  std::string load_error;
  const auto* window = static_cast<const platform::WindowModule*>(platform::open_module_or_null(
      platform::kWindowModuleFile, platform::kWindowModuleEntry, &load_error));
  if (window == nullptr) {
    std::fprintf(stderr, "marquelind: cannot load the window library: %s\n", load_error.c_str());
    return 1;
  }
  if (trace) trace("window library loaded");
  // The web engine's settings go into the environment before the probe's thread
  // starts reading it; the program changes it no more after that.
  window->prepare_web_engine();
  // The login shell is asked at once, on its own thread, and the window does not
  // wait for it: the first program started or looked up on PATH does. Children
  // get the fixed PATH from platform::tool_path(); the environment keeps its own.
  mq::BackgroundToolPath tool_path(login_shell_path);
  tool_path.install();
  // The theme follows the desktop portal's appearance setting.
  platform::set_light_theme_reader(window->prefers_light);
  platform::WindowHooks hooks;
  hooks.trace = trace;
  // Links that ask for a new window (the header's Feedback link) open in the browser.
  hooks.open_link = [](const std::string& url) { (void)kit::open_url(url); };
  const char* probe = std::getenv("MARQUELIND_STARTUP_PROBE");
  const bool probing = probe != nullptr && *probe != '\0';
  hooks.first_render = [probing, window] {
    mq::log_event(mq::LogLevel::Info, "marquelind::window", "first render applied");
    // The start-up benchmark's probe: report when the first render is in the page, then close.
    if (!probing) return;
    auto ms = mq::milliseconds_since_process_start();
    std::printf("first render applied %.1f ms after process start\n", ms ? *ms : -1.0);
    std::fflush(stdout);
    window->quit_window_loop();
  };
  int code = window->run_window(argc, argv, mq::window_config(), mq::App, hooks);
  // Closing the window ends the process: running jobs and their programs are cut
  // off, with no shutdown work of the program's own.
  std::fflush(nullptr);
  std::_Exit(code);
#endif
}
