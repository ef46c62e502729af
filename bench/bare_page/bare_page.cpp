// What start-up is weighed against: a bare QWebEngineView in a window, with the
// rendering settings the program's window host uses (software rendering, no GL
// integration, the sandbox off only as root), loading a small page; it stays
// until it is ended. Run by startup_bench, which reads the page over DevTools.
// With MARQUELIND_STARTUP_TRACE set it names its steps on standard error as the
// program does (startup_bench --stages), so the two start-ups line up.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

namespace {

bool tracing = false;

void trace(const char* what) {
  if (!tracing) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "marquelind startup %lld %s\n",
               static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, what);
}

}  // namespace

int main(int argc, char** argv) {
  const char* wanted = std::getenv("MARQUELIND_STARTUP_TRACE");
  tracing = wanted != nullptr && *wanted != '\0';
  trace("main");
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("QT_XCB_GL_INTEGRATION", "none", 0);
  QApplication app(argc, argv);
  trace("application made");
  QWebEngineView view;
  view.page();  // the engine and its page, made here on first use
  trace("window: view, page made");
  view.resize(1200, 800);
  view.setHtml(
      "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
      "<body><main><h1>Projects</h1><p>Open a project folder to begin.</p><button>Open…</button></main></body></html>");
  trace("window: page loading");
  view.show();
  trace("window shown");
  const int code = QApplication::exec();
  std::_Exit(code);
}
