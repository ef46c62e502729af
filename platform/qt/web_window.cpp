#include "platform/qt/web_window.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/dialog_answers.h"
#include "src/core/assets.h"
#include "src/core/log.h"
#include "ui/first_render_html.h"
#include "ui/patch.h"

namespace platform {
namespace {

const QUrl kPageUrl("app://localhost/");

std::string qwebchannel_js() {
  QFile file(":/qtwebchannel/qwebchannel.js");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// The page's scripts (the channel's, the bridge, and the blocks of script the
// document holds) wait until the page has been painted once, so that the body's
// text shows as soon as it is parsed, as a page without scripts would. The
// channel's script and the bridge are not in the document either: they go to the
// engine once, as a script it runs as each page is made, so the document the
// page waits for is the stylesheet, the first render and its block alone. The
// parser takes a block of kDeferredScript's type as text and neither compiles
// nor runs it; once the document is parsed, after the next frame (or, in a
// window that draws no frame, such as a minimised one, after a moment) the
// channel's script and the bridge run, and then the blocks, in document order.
constexpr std::string_view kDeferredScript = "<script type=\"text/x-mq-deferred\">";

std::string deferred_script(std::string_view text) {
  std::string block(kDeferredScript);
  block += text;
  block += "</script>";
  return block;
}

// The script the engine runs as each page is made. The channel's script keeps its
// own function, where its "use strict" holds as it does at the top of a script.
std::string page_scripts() {
  return "(() => {\n"
         "  let started = false;\n"
         "  const start = () => {\n"
         "    if (started) return;\n"
         "    started = true;\n"
         "    const QWebChannel = (function () {\n" +
         qwebchannel_js() +
         "\n      return QWebChannel;\n"
         "    })();\n" +
         std::string(mq::asset("bridge.js")) +
         "\n    for (const block of document.querySelectorAll('script[type=\"text/x-mq-deferred\"]')) {\n"
         "      const script = document.createElement('script');\n"
         "      script.text = block.text;\n"
         "      block.replaceWith(script);\n"
         "    }\n"
         "  };\n"
         "  const after_paint = () => {\n"
         "    requestAnimationFrame(() => setTimeout(start));\n"
         "    setTimeout(start, 100);\n"
         "  };\n"
         "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', after_paint);\n"
         "  else after_paint();\n"
         "})();\n";
}

// The page: the custom head and the mount point; its scripts come with the view.
std::string page_html_for(const WindowConfig& config) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + config.custom_head +
         "</head><body><div id=\"main\"></div></body></html>";
}

// TEST SEAM (see dialog_answers.h): with MARQUELIND_TEST_DIALOG_ANSWERS set, the
// next scripted answer instead of a dialog; a file that gives none cancels it,
// and the log says why.
std::optional<std::vector<std::string>> scripted_dialog_answer() {
  const char* answers = std::getenv(kDialogAnswersVariable);
  if (answers == nullptr || *answers == '\0') return std::nullopt;
  static std::size_t next = 0;
  const std::size_t index = next++;
  DialogAnswer answer = read_dialog_answer(answers, index);
  if (!answer.problem.empty()) {
    mq::log_event(mq::LogLevel::Warn, "marquelind::window", "scripted dialog answers: " + answer.problem);
  } else {
    mq::log_event(mq::LogLevel::Info, "marquelind::window",
                  "scripted dialog answer " + std::to_string(index + 1) + ": " + std::to_string(answer.paths.size()) +
                      " path(s)");
  }
  return std::move(answer.paths);
}

void reply_bytes(QWebEngineUrlRequestJob* job, const QByteArray& type, QByteArray bytes) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

}  // namespace

// --- PageBridge ----------------------------------------------------------------

PageBridge::PageBridge(WebWindow* window) : QObject(window), window_(window) {}

void PageBridge::post(const QString& message) { window_->page_message(message); }

// --- AppSchemeHandler ----------------------------------------------------------

AppSchemeHandler::AppSchemeHandler(WebWindow* window) : QWebEngineUrlSchemeHandler(window), window_(window) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != "localhost") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString path = url.path(QUrl::FullyEncoded);
  if (path == "/" || path.isEmpty()) {
    reply_bytes(job, "text/html", QByteArray::fromStdString(window_->serve_page()));
    return;
  }
  std::string uri = path.toStdString();
  if (url.hasQuery()) uri += "?" + url.query(QUrl::FullyEncoded).toStdString();
  QPointer<QWebEngineUrlRequestJob> pending(job);
  bool handled = window_->runtime().handle_asset_request(ui::AssetRequest{uri}, [pending](ui::AssetResponse r) {
    if (!pending) return;  // the page no longer waits for it
    if (r.status == 404) {
      pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
    } else if (r.status == 403) {
      pending->fail(QWebEngineUrlRequestJob::RequestDenied);
    } else if (r.status < 200 || r.status > 299) {
      pending->fail(QWebEngineUrlRequestJob::RequestFailed);
    } else {
      QByteArray type = "application/octet-stream";
      for (const auto& [name, value] : r.headers) {
        if (QByteArray::fromStdString(name).compare("content-type", Qt::CaseInsensitive) == 0) {
          type = QByteArray::fromStdString(value);
        }
      }
      reply_bytes(pending.data(), type, QByteArray::fromStdString(r.body));
    }
  });
  if (!handled) job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

// --- AppPage -----------------------------------------------------------------------

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Left unhandled, the request opens no window (createWindow gives none).
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    if (link_opener_) link_opener_(request.requestedUrl().toString(QUrl::FullyEncoded).toStdString());
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (!is_main_frame) return true;
  return url.scheme() == kPageUrl.scheme() && url.host() == kPageUrl.host() && url.path() == "/";
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

// --- WebWindow -----------------------------------------------------------------------

WebWindow::WebWindow(const WindowConfig& config, ui::Node root, std::function<void(std::string_view)> trace)
    : runtime_(std::make_unique<ui::Runtime>(executor_, this)),
      page_html_(page_html_for(config)),
      trace_(std::move(trace)) {
  setWindowTitle(QString::fromStdString(config.title));
  if (config.icon && config.icon->width > 0 && config.icon->height > 0 &&
      config.icon->rgba.size() == static_cast<std::size_t>(config.icon->width * config.icon->height * 4)) {
    QImage image(config.icon->rgba.data(), config.icon->width, config.icon->height, config.icon->width * 4,
                 QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    if (!pixmap.isNull()) {
      setWindowIcon(QIcon(pixmap));
      QApplication::setWindowIcon(QIcon(pixmap));
    }
  }
  if (!config.decorations) setWindowFlag(Qt::FramelessWindowHint, true);
  if (config.transparent) setAttribute(Qt::WA_TranslucentBackground, true);

  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  scheme_ = new AppSchemeHandler(this);
  profile->installUrlSchemeHandler("app", scheme_);

  view_ = new QWebEngineView(this);
  page_ = new AppPage(profile, view_);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

  channel_ = new QWebChannel(this);
  bridge_ = new PageBridge(this);
  channel_->registerObject("mq", bridge_);
  page_->setWebChannel(channel_);
  QWebEngineScript scripts;
  scripts.setName("marquelind-page");
  scripts.setInjectionPoint(QWebEngineScript::DocumentCreation);
  scripts.setWorldId(QWebEngineScript::MainWorld);
  scripts.setRunsOnSubFrames(false);
  scripts.setSourceCode(QString::fromStdString(page_scripts()));
  page_->scripts().insert(scripts);
  this->trace("window: view, page made");
  setCentralWidget(view_);
  view_->resize(config.inner_width, config.inner_height);

  // A renderer that crashes or is killed leaves a blank page: load it again.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
    ready_ = false;
    page_->load(kPageUrl);
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this] { this->trace("page load finished"); });

  // The page starts loading before the rest of the window is made: the engine
  // starts its renderer meanwhile, and asks for the page only after this turn,
  // when the first render (queued by mount) has been made.
  runtime_->mount(std::move(root));
  page_->load(kPageUrl);
  this->trace("window: page loading");

  build_menus();
  resize(config.inner_width, config.inner_height + menuBar()->sizeHint().height());
  this->trace("window: menus made");
}

WebWindow::~WebWindow() {
  runtime_.reset();  // its scopes end while the page objects still exist
  QWebEngineProfile::defaultProfile()->removeUrlSchemeHandler(scheme_);
}

void WebWindow::set_link_opener(std::function<void(const std::string&)> opener) {
  page_->set_link_opener(std::move(opener));
}

void WebWindow::build_menus() {
  QMenu* window_menu = menuBar()->addMenu(tr("Window"));
  QAction* full = window_menu->addAction(tr("Full Screen"));
  full->setShortcut(QKeySequence::FullScreen);
  connect(full, &QAction::triggered, this, [this] { isFullScreen() ? showNormal() : showFullScreen(); });
  window_menu->addSeparator();
  // A window hidden on a Linux desktop has no way back, so Hide minimises.
  connect(window_menu->addAction(tr("Hide")), &QAction::triggered, this, [this] { showMinimized(); });
  QAction* hide_others = window_menu->addAction(tr("Hide Others"));
  hide_others->setEnabled(false);  // the program has no other windows to hide
  connect(window_menu->addAction(tr("Show All")), &QAction::triggered, this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  connect(window_menu->addAction(tr("Maximize")), &QAction::triggered, this,
          [this] { isMaximized() ? showNormal() : showMaximized(); });
  QAction* minimise = window_menu->addAction(tr("Minimize"));
  minimise->setShortcut(QKeySequence(tr("Ctrl+M")));
  connect(minimise, &QAction::triggered, this, [this] { showMinimized(); });
  QAction* close_window = window_menu->addAction(tr("Close Window"));
  close_window->setShortcut(QKeySequence::Close);
  connect(close_window, &QAction::triggered, this, [this] { close(); });
  window_menu->addSeparator();
  QAction* exit = window_menu->addAction(tr("Exit"));
  exit->setShortcut(QKeySequence::Quit);
  connect(exit, &QAction::triggered, qApp, &QApplication::quit);

  QMenu* edit = menuBar()->addMenu(tr("Edit"));
  auto page_action = [&](QWebEnginePage::WebAction action, QKeySequence::StandardKey key) {
    QAction* a = view_->pageAction(action);
    a->setShortcut(key);
    edit->addAction(a);
  };
  page_action(QWebEnginePage::Undo, QKeySequence::Undo);
  page_action(QWebEnginePage::Redo, QKeySequence::Redo);
  edit->addSeparator();
  page_action(QWebEnginePage::Cut, QKeySequence::Cut);
  page_action(QWebEnginePage::Copy, QKeySequence::Copy);
  page_action(QWebEnginePage::Paste, QKeySequence::Paste);
  edit->addSeparator();
  page_action(QWebEnginePage::SelectAll, QKeySequence::SelectAll);
}

std::string WebWindow::serve_page() {
  ++pages_served_;
  if (pages_served_ == 1) trace("page asked for");
  const std::size_t body_end = page_html_.rfind("</body>");
  if (pages_served_ > 1 || (pending_.empty() && !first_patch_) || body_end == std::string::npos) {
    return page_html_;
  }
  std::string page = page_html_.substr(0, body_end);
  std::string script;
  if (first_patch_) {
    constexpr std::string_view kMount = "<div id=\"main\">";
    const std::size_t mount = page.find(kMount);
    std::optional<ui::FirstRenderHtml> markup =
        mount == std::string::npos ? std::nullopt : ui::first_render_html(*first_patch_);
    if (markup) {
      page.insert(mount + kMount.size(), markup->html);
      script = "__mq.attach(" + markup->order + "," + ui::patch_json(*first_patch_) + ");\n";
    } else {
      script = "__mq.apply(" + ui::patch_json(*first_patch_) + ");\n";
    }
    first_patch_.reset();
  }
  script += pending_;
  // After the bridge script, which defines what the queued scripts call; their
  // results wait in the bridge's queue until the channel is up.
  page += deferred_script(ui::inline_script_text(script));
  page += page_html_.substr(body_end);
  if (pending_has_patch_ && !first_render_done_) first_render_done_ = first_render_in_page_ = true;
  pending_.clear();
  pending_has_patch_ = false;
  trace("page served");
  return page;
}

void WebWindow::page_message(const QString& message) {
  std::string text = message.toStdString();
  if (text == R"({"t":"ready"})") {
    trace("page ready");
    // A page served after the first (its renderer ended) lacks what the first
    // one was given, even when the first never said it was ready.
    bool again = loaded_once_ || pages_served_ > 1;
    loaded_once_ = true;
    ready_ = true;
    if (again) {
      // A new page (after its renderer ended): what was queued was for the old
      // one; the new one gets everything mounted, with open scripts ended.
      first_patch_.reset();
      pending_.clear();
      pending_has_patch_ = false;
      if (first_render_in_page_) first_render_done_ = first_render_in_page_ = false;  // the rebuild's counts
      runtime_->close_evals();
      runtime_->rebuild_page();
    }
    flush();
    if (first_render_in_page_) {
      // The page ran its inline script while it loaded, before it said so.
      first_render_in_page_ = false;
      if (first_render_hook_) first_render_hook_();
    }
    return;
  }
  runtime_->handle_page_message(text);
}

void WebWindow::apply(const ui::Patch& patch) {
  // The first render before any page was asked for goes into the page itself.
  if (pages_served_ == 0 && !ready_ && !first_render_done_ && !first_patch_ && pending_.empty()) {
    first_patch_ = patch;
    pending_has_patch_ = true;
    trace("first render made");
    return;
  }
  queue_script("__mq.apply(" + ui::patch_json(patch) + ");", true);
}

void WebWindow::eval(std::uint64_t id, const std::string& script) {
  std::string js = "__mq.eval(" + std::to_string(id) + ",";
  ui::append_json_string(js, script);
  js += ");";
  queue_script(std::move(js), false);
}

void WebWindow::send_to_eval(std::uint64_t id, const std::string& json_value) {
  queue_script("__mq.send(" + std::to_string(id) + "," + json_value + ");", false);
}

void WebWindow::drop_eval(std::uint64_t id) { queue_script("__mq.drop(" + std::to_string(id) + ");", false); }

void WebWindow::answer_later(std::uint64_t id, std::vector<std::string> answer) {
  QPointer<WebWindow> self(this);
  QMetaObject::invokeMethod(
      this, [self, id, answer = std::move(answer)]() mutable {
        if (self) self->runtime().dialog_finished(id, std::move(answer));
      },
      Qt::QueuedConnection);
}

void WebWindow::write_clipboard(std::uint64_t id, const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString wanted = QString::fromStdString(text);
  std::vector<std::string> answer;
  if (clipboard) {
    clipboard->setText(wanted);
    // The system may refuse the write (no clipboard owner can be set): only a
    // clipboard that reads back the text counts as written.
    if (clipboard->text() == wanted) answer.push_back(text);
  }
  answer_later(id, std::move(answer));
}

void WebWindow::show_confirm(std::uint64_t id, const ui::FileDialog& request) {
  auto* box = new QMessageBox(QMessageBox::Question, QApplication::applicationDisplayName(),
                              QString::fromStdString(request.title), QMessageBox::Ok | QMessageBox::Cancel, this);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<WebWindow> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, id](int) {
    std::vector<std::string> answer;
    if (box->clickedButton() == box->button(QMessageBox::Ok)) answer.push_back("ok");
    if (self) self->runtime().dialog_finished(id, std::move(answer));
  });
  box->open();
}

void WebWindow::show_dialog(std::uint64_t id, const ui::FileDialog& request) {
  if (auto scripted = scripted_dialog_answer()) {
    answer_later(id, std::move(*scripted));
    return;
  }
  if (request.kind == ui::FileDialog::Kind::Confirm) {
    show_confirm(id, request);
    return;
  }
  auto* dialog = new QFileDialog(this, QString::fromStdString(request.title), QString::fromStdString(request.start));
  switch (request.kind) {
    case ui::FileDialog::Kind::OpenFile: dialog->setFileMode(QFileDialog::ExistingFile); break;
    case ui::FileDialog::Kind::OpenFiles: dialog->setFileMode(QFileDialog::ExistingFiles); break;
    case ui::FileDialog::Kind::OpenFolder:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly, true);
      break;
    case ui::FileDialog::Kind::SaveFile:
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setFileMode(QFileDialog::AnyFile);
      break;
    case ui::FileDialog::Kind::Confirm: break;  // shown by show_confirm
  }
  if (!request.filter_name.empty() && !request.extensions.empty()) {
    QString patterns;
    for (const auto& ext : request.extensions) patterns += (patterns.isEmpty() ? "*." : " *.") + QString::fromStdString(ext);
    dialog->setNameFilter(QString::fromStdString(request.filter_name) + " (" + patterns + ")");
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<WebWindow> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog, id](int result) {
    std::vector<std::string> paths;
    if (result == QDialog::Accepted) {
      for (const QString& f : dialog->selectedFiles()) paths.push_back(f.toStdString());
    }
    if (self) self->runtime().dialog_finished(id, std::move(paths));
  });
  dialog->open();
}

// Everything the page is asked to do in one turn goes in one script, in order.
void WebWindow::queue_script(std::string script, bool is_patch) {
  pending_ += script;
  pending_ += '\n';
  pending_has_patch_ = pending_has_patch_ || is_patch;
  if (!ready_ || flush_posted_) return;
  flush_posted_ = true;
  QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void WebWindow::flush() {
  flush_posted_ = false;
  if (first_patch_) {
    // Kept for a page that was never served: it goes the way of every patch.
    pending_.insert(0, "__mq.apply(" + ui::patch_json(*first_patch_) + ");\n");
    first_patch_.reset();
  }
  if (!ready_ || pending_.empty()) return;
  QString script = QString::fromStdString(pending_);
  bool first = pending_has_patch_ && !first_render_done_;
  pending_.clear();
  pending_has_patch_ = false;
  if (first) first_render_done_ = true;
  QPointer<WebWindow> self(this);
  page_->runJavaScript(script, 0, [self, first](const QVariant&) {
    if (self && first && self->first_render_hook_) self->first_render_hook_();
  });
}

}  // namespace platform
