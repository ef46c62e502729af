// The window host on Qt WebEngine: a main window with the Window and Edit menus
// around a web view whose page comes from app://localhost/. The page's bridge
// script applies the runtime's patches and sends events and script results back
// through a QWebChannel; requests for "/<name>/…" reach the runtime's asset
// handlers and are answered asynchronously.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/qt/qt_executor.h"
#include "platform/window.h"
#include "ui/runtime.h"

class QWebEngineView;
class QWebChannel;

namespace platform {

class WebWindow;

// The page's end of the channel: the bridge calls post() with one JSON message.
class PageBridge : public QObject {
  Q_OBJECT
 public:
  explicit PageBridge(WebWindow* window);
  Q_INVOKABLE void post(const QString& message);

 private:
  WebWindow* window_;
};

// Serves app://localhost/: the page and the runtime's assets.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit AppSchemeHandler(WebWindow* window);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  WebWindow* window_;
};

// Keeps the page where it is: no navigation away, no new windows. A link that
// asks for a new window (target "_blank") is handed to the link opener instead.
class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit AppPage(QWebEngineProfile* profile, QObject* parent);
  void set_link_opener(std::function<void(const std::string&)> opener) { link_opener_ = std::move(opener); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  std::function<void(const std::string&)> link_opener_;
};

class WebWindow : public QMainWindow, public ui::Host {
  Q_OBJECT
 public:
  // `trace`, when given, is told each step of the page's start as it is reached.
  WebWindow(const WindowConfig& config, ui::Node root, std::function<void(std::string_view)> trace = {});
  ~WebWindow() override;

  ui::Runtime& runtime() { return *runtime_; }
  QWebEngineView* view() const { return view_; }
  const std::string& page_html() const { return page_html_; }
  // The page for a request of "/": page_html(), and in the first one served also
  // what the runtime has queued for the page by then, so that the page shows it
  // as it loads instead of after the channel's handshake and a script's round
  // trip: the first render as markup in the mount point (the bridge takes its
  // nodes over) where it can be, else as a script, and what followed it as a
  // script; the page runs its scripts once it has been painted.
  std::string serve_page();
  // Called once, when the page has applied the first render.
  void set_first_render_hook(std::function<void()> hook) { first_render_hook_ = std::move(hook); }
  // Gets the address of every link that asks for a new window (none: such links do nothing).
  void set_link_opener(std::function<void(const std::string&)> opener);

  // From the page.
  void page_message(const QString& message);

 private:
  void apply(const ui::Patch& patch) override;
  void eval(std::uint64_t id, const std::string& script) override;
  void send_to_eval(std::uint64_t id, const std::string& json_value) override;
  void drop_eval(std::uint64_t id) override;
  void show_dialog(std::uint64_t id, const ui::FileDialog& request) override;
  void write_clipboard(std::uint64_t id, const std::string& text) override;
  void show_confirm(std::uint64_t id, const ui::FileDialog& request);
  // Answers request `id` after this turn, as a real dialog would be.
  void answer_later(std::uint64_t id, std::vector<std::string> answer);

  void queue_script(std::string script, bool is_patch);
  void flush();
  void build_menus();
  void trace(std::string_view what) const {
    if (trace_) trace_(what);
  }

  QtExecutor executor_;
  std::unique_ptr<ui::Runtime> runtime_;
  QWebEngineView* view_ = nullptr;
  AppPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  PageBridge* bridge_ = nullptr;
  AppSchemeHandler* scheme_ = nullptr;
  std::string page_html_;
  std::optional<ui::Patch> first_patch_;  // the first render, kept for the first page served
  std::string pending_;
  bool pending_has_patch_ = false;
  bool ready_ = false;
  bool loaded_once_ = false;
  bool flush_posted_ = false;
  bool first_render_done_ = false;
  bool first_render_in_page_ = false;  // went with the page; applied once it is ready
  int pages_served_ = 0;
  std::function<void()> first_render_hook_;
  std::function<void(std::string_view)> trace_;
};

}  // namespace platform
