// What start-up is weighed against: a bare QWebEngineView in a window, with the
// rendering settings the program's window host uses (software rendering, no GL
// integration, the sandbox off only as root), loading a small page; it stays
// until it is ended. Run by startup_bench, which reads the page over DevTools.
#include <unistd.h>

#include <QApplication>
#include <QWebEngineView>
#include <cstdlib>

int main(int argc, char** argv) {
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("QT_XCB_GL_INTEGRATION", "none", 0);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1200, 800);
  view.setHtml(
      "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
      "<body><main><h1>Projects</h1><p>Open a project folder to begin.</p><button>Open…</button></main></body></html>");
  view.show();
  const int code = QApplication::exec();
  std::_Exit(code);
}
