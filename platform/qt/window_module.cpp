/*
 * Fills one static table with the window host's functions and hands out the same address at each
 * call.
 */
#include "platform/qt/window_module.h"

#include "platform/qt/portal_theme.h"

extern "C" const platform::WindowModule* marquelind_window_module() {
  static const platform::WindowModule module{
      platform::prepare_web_engine,
      platform::run_window,
      platform::quit_window_loop,
      platform::portal_prefers_light,
  };
  return &module;
}
