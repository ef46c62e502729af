/*
 * Surrounds a GUI test with a private user home, a QApplication and a real window, and runs the Qt
 * event loop while the test's coroutine drives the page. A ProjectWorld reads the settings as it
 * is constructed, so TestHome has to exist before it, and WebEngineApp before any window. The
 * first-render hook, the drive and the caller share one WindowRun: the hook and the end of the
 * drive each set a flag, and run returns both once the loop has quit.
 */
#include "gui/window_fixture.h"

#include <QTimer>

#include <system_error>
#include <utility>

#include "platform/qt/window_host.h"
#include "src/app/local_image.h"
#include "src/app/window.h"
#include "src/workspace/view/project_view.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq::test {

namespace fs = std::filesystem;

TestHome::TestHome()
    : home_env_("HOME", home_.path().string()),
      config_env_("XDG_CONFIG_HOME", (home_ / ".config").string()),
      data_env_("XDG_DATA_HOME", (home_ / ".local/share").string()),
      cache_env_("XDG_CACHE_HOME", (home_ / ".cache").string()),
      runtime_env_("XDG_RUNTIME_DIR", (home_ / ".runtime").string()),
      fal_env_("FAL_KEY", std::nullopt) {}

WebEngineApp::WebEngineApp() {
  platform::prepare_web_engine();  // before the application object
  app_ = std::make_unique<QApplication>(argc_, argv_);
}

WebEngineApp::~WebEngineApp() = default;

namespace {

struct ProjectRootProps {
  const ProjectWorld* world = nullptr;
  bool operator==(const ProjectRootProps&) const = default;
};

// The application's part above the project view: the settings signal, the
// services and, when asked, the local-image handler.
ui::Node ProjectRoot(const ProjectRootProps& p) {
  if (p.world->local_images) ui::use_asset_handler("localimg", serve_local_image);
  ui::provide_context(ui::use_signal(p.world->settings));
  ui::provide_context(p.world->services);
  return ui::component(ProjectView, ProjectViewProps{p.world->folder, {}});
}

}  // namespace

// Members initialise in their declared order, which puts store before services; the services are
// built from its address, so the two must not swap places.
ProjectWorld::ProjectWorld(fs::path folder_in, bool local_images_in)
    : folder(std::move(folder_in)),
      local_images(local_images_in),
      settings(load_settings()),
      services(std::make_shared<const WsServices>(default_ws_services(&store))) {}

// The node carries a bare pointer to this world, so the world has to outlive the window that shows
// it.
ui::Node ProjectWorld::root() const { return ui::component(ProjectRoot, ProjectRootProps{this}); }

TestWindow::TestWindow(ui::Node root) : window_(window_config(), std::move(root)) {
  window_.set_first_render_hook([this] { ran_.first_render = true; });
}

// Polls every 20 ms for the flag the hook sets. If the time limit ends the loop first, done stays
// false.
ui::Task<void> TestWindow::drive_after_first_render(Drive drive) {
  while (!ran_.first_render) co_await ui::sleep(std::chrono::milliseconds(20));
  co_await drive(&window_);
  ran_.done = true;
  QApplication::quit();
}

WindowRun TestWindow::run(Drive drive, std::chrono::seconds give_up) {
  window_.show();
  window_.activateWindow();
  window_.runtime().spawn(drive_after_first_render(std::move(drive)), window_.runtime().root_scope());
  QTimer::singleShot(give_up, qApp, [] { QApplication::quit(); });
  QApplication::exec();
  return ran_;
}

WindowRun run_window(ui::Node root, std::chrono::seconds give_up, Drive drive) {
  TestWindow window(std::move(root));
  return window.run(std::move(drive), give_up);
}

std::string shot_path(std::string_view file) {
  std::string path = std::string(MQ_BUILD_DIR) + "/" + std::string(file);
  std::error_code ignored;
  fs::remove(path, ignored);
  return path;
}

}  // namespace mq::test
