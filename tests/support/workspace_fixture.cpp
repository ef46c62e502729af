/*
 * Shows a page or the whole project view over a temporary project folder and drives it through the
 * headless host. Mounting renders Root, which provides the settings, the services and a callback
 * that stores the workspace handle in the fixture. Root also hands the fixture its open signal, so
 * that leave() can take the view down from outside the tree.
 */
#include "tests/support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/project/project_file.h"
#include "ui/hooks.h"

namespace mq::test {

ProjectState android_project() {
  ProjectState s = default_project_state();
  s.app_name = "Harbour";
  s.project_slug = "harbour";
  s.android_bundle_id = "com.example.harbour";
  s.platform_type = PlatformType::Android;
  return s;
}

struct WorkspaceTest::Root {
  struct Props {
    WorkspaceTest* fixture = nullptr;
    bool project_view = false;
    bool operator==(const Props&) const = default;
  };

  // The page over an opened workspace, as the project view has it.
  static ui::Node Workspace(const Props& p) {
    WorkspaceTest& t = *p.fixture;
    const auto settings = ui::use_context<SettingsSignal>();
    const auto services = ui::use_context<WsServicesPtr>();
    ui::use_hook([&] { return open_workspace(t.folder(), settings, services); }, "open_workspace");
    // The page is built here, after the workspace is opened and inside this component, so its
    // context lookups can find the workspace.
    return t.page_ ? t.page_() : ui::empty();
  }

  static ui::Node Render(const Props& p) {
    WorkspaceTest& t = *p.fixture;
    ui::provide_context(ui::use_signal(t.settings_));
    ui::provide_context(std::make_shared<const WsServices>(t.services_));
    ui::provide_context(WsOpened{[&t](const Ws& ws) { t.ws_ = ws; }});
    const auto open = ui::use_signal(true);
    t.open_ = open;
    if (!open.read()) return ui::empty();
    if (!p.project_view) return ui::component(Workspace, p);
    return ui::component(ProjectView, ProjectViewProps{t.folder(), [&t] { ++t.leave_requests_; }});
  }
};

// Members are initialised in declaration order: the temporary HOME and configuration variables are
// in place before the default settings and services are made, and the store exists before its
// address is passed on.
WorkspaceTest::WorkspaceTest()
    : home_env_("HOME", home_.path().string()),
      config_env_("XDG_CONFIG_HOME", (home_.path() / ".config").string()),
      data_env_("XDG_DATA_HOME", (home_.path() / ".local/share").string()),
      settings_(default_settings()),
      services_(default_ws_services(&store_)) {
  settings_.fal_key.clear();  // nothing reaches the image service from a test
}

WorkspaceTest::~WorkspaceTest() = default;

void WorkspaceTest::write_project(const ProjectState& state) const {
  ASSERT_TRUE(save_project_state(folder(), state).ok());
}

ProjectState WorkspaceTest::read_project() const {
  auto text = slurp(project_state_path(folder()));
  auto parsed = project_state_from_json(text);
  // A missing file reaches the parser as empty text. A failed parse is recorded, and the caller
  // gets a default state to go on with.
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? std::move(parsed).value() : ProjectState{};
}

void WorkspaceTest::mount(std::function<ui::Node()> page) {
  page_ = std::move(page);
  host_.mount(ui::component(Root::Render, Root::Props{this, false}));
}

void WorkspaceTest::mount_project_view() {
  host_.mount(ui::component(Root::Render, Root::Props{this, true}));
}

void WorkspaceTest::leave() {
  ASSERT_TRUE(open_.has_value());
  open_->set(false);
  // Dropped before settling, so the fixture holds no handle while the scope ends; ws() throws from
  // here on.
  ws_.reset();
  host_.settle();
}

bool WorkspaceTest::advance_until(const std::function<bool()>& done, std::chrono::seconds give_up) {
  const auto deadline = std::chrono::steady_clock::now() + give_up;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    host_.advance(std::chrono::milliseconds(50));
    std::this_thread::yield();  // let the program and the pool threads run
  }
  return true;
}

const Ws& WorkspaceTest::ws() const {
  if (!ws_) throw std::logic_error("WorkspaceTest::ws: nothing is mounted");
  return *ws_;
}

}  // namespace mq::test
