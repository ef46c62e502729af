#include "platform/qt/window_host.h"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QWebEngineUrlScheme>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/qt/deferred_icon_style.h"
#include "platform/qt/quit_signals.h"
#include "platform/qt/web_window.h"

namespace platform {

void prepare_web_engine() {
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The page is a form, not a game: software rendering starts the window in about
  // half the time (no OpenGL set-up) and spares users a broken GPU driver. Values
  // the user set win.
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("QT_XCB_GL_INTEGRATION", "none", 0);
  // The engine sets force_s3tc_enable=true as it starts, while the login shell's
  // probe thread may be reading the environment: adding a variable then moves the
  // environment's array under that reader. Added here, before the program starts
  // a thread, the engine's write only replaces the value.
  setenv("force_s3tc_enable", "true", 0);
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

// Making the page's profile, the web engine's settings ask the font database for
// the default family of five kinds of font, and the menu bar then asks for its
// own font: each a fontconfig sort, together milliseconds on the thread that is
// about to start the page. The database is safe to ask from any thread and keeps
// each answer, so another thread asks first, while this one loads the engine. It
// is left to run: the process ends without waiting for it, and a late answer
// only means the main thread asked for itself.
void ask_for_fonts_early() {
  try {
    std::thread([] {
      QFont font;
      for (QFont::StyleHint hint :
           {QFont::Serif, QFont::Fantasy, QFont::Cursive, QFont::SansSerif, QFont::Monospace}) {
        font.setStyleHint(hint);
        (void)font.defaultFamily();
      }
      (void)QFontMetrics(QFont()).height();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the main thread asks when it needs them.
  }
}

}  // namespace

int run_window(int& argc, char** argv, const WindowConfig& config, ui::Node (*root)(), const WindowHooks& hooks) {
  const auto trace = [&hooks](std::string_view what) {
    if (hooks.trace) hooks.trace(what);
  };
  catch_quit_signals();
  prepare_web_engine();
  // The application object and the window are left to the end of the process,
  // which follows the loop's: tearing the web engine down first would cost tens
  // of milliseconds with nothing to keep (every change is saved when made).
  new QApplication(argc, argv);
  ask_for_fonts_early();
  install_deferred_icon_style();
  trace("application made");
  auto* window = new WebWindow(config, ui::component(root), hooks.trace);
  trace("window made");
  close_on_quit_signals(window);
  if (hooks.first_render) window->set_first_render_hook(hooks.first_render);
  if (hooks.open_link) window->set_link_opener(hooks.open_link);
  window->show();
  if (config.focused) {
    window->raise();
    window->activateWindow();
  }
  trace("window shown");
  return QApplication::exec();
}

void quit_window_loop() { QApplication::quit(); }

}  // namespace platform
