// What a window test sets up around the real window in-process: a HOME of its
// own, the web engine and the application object, the project view over a
// fixture folder, the window run until the test's drive has ended, and the
// screenshots' paths in the build folder.
//
//   TEST(StepWindow, Shows) {
//     test::TestHome home;
//     test::TempDir project;                     // the fixture project's files
//     test::ProjectWorld world(project.path());
//     test::WebEngineApp app;
//     const std::string shot = test::shot_path("step-window.png");
//     Seen seen;
//     const test::WindowRun ran = test::run_window(world.root(), std::chrono::seconds(90),
//         [&](platform::WebWindow* window) { return drive(&seen, window, shot); });
//     EXPECT_TRUE(ran.done);
//   }
#pragma once

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/credentials.h"
#include "platform/qt/web_window.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws_services.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "ui/node.h"
#include "ui/task.h"

namespace mq::test {

// Everything the program reads or writes of the user's lives under a temporary
// HOME: its configuration, data, cache and session runtime folders (the project
// locks), no FAL key from the
// developer's environment, and the process-wide seams reset.
class TestHome {
 public:
  TestHome();
  const std::filesystem::path& path() const { return home_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return home_ / rel; }

 private:
  SeamReset seams_;  // first: undone after everything the test replaced
  TempDir home_;
  ScopedEnv home_env_, config_env_, data_env_, cache_env_, runtime_env_, fal_env_;
};

// The web engine prepared and the application object made, once for the process.
class WebEngineApp {
 public:
  WebEngineApp();
  ~WebEngineApp();
  WebEngineApp(const WebEngineApp&) = delete;
  WebEngineApp& operator=(const WebEngineApp&) = delete;
  QApplication& app() { return *app_; }

 private:
  int argc_ = 1;
  char name_[13] = "mq_gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// What the application gives the project view over `folder`: the settings it
// starts with (read when made, so under the test's HOME), the real checks over an
// in-memory credential store (the system's store is never asked) and, with
// `local_images`, the window's "/localimg/" handler.
class ProjectWorld {
 public:
  explicit ProjectWorld(std::filesystem::path folder, bool local_images = false);
  ProjectWorld(const ProjectWorld&) = delete;
  ProjectWorld& operator=(const ProjectWorld&) = delete;

  // The root that shows the project view over the folder.
  ui::Node root() const;

  std::filesystem::path folder;
  bool local_images = false;
  Settings settings;
  platform::InMemoryCredentialStore store;
  WsServicesPtr services;
};

// How a window's run went: whether the page applied its first render, and
// whether the drive ran to its end (not given up on).
struct WindowRun {
  bool first_render = false;
  bool done = false;
};

// What the test does in the window once the page has applied its first render.
using Drive = std::function<ui::Task<void>(platform::WebWindow*)>;

// The real window over a root; it stays for the test to look at after the run.
class TestWindow {
 public:
  explicit TestWindow(ui::Node root);
  platform::WebWindow& window() { return window_; }

  // Shows the window and runs the event loop until `drive` has ended (it starts
  // once the page has applied its first render) or `give_up` has passed: a hung
  // page fails the test instead of hanging it.
  WindowRun run(Drive drive, std::chrono::seconds give_up);

 private:
  ui::Task<void> drive_after_first_render(Drive drive);

  platform::WebWindow window_;
  WindowRun ran_;
};

// Opens the window over `root`, runs `drive` in it as TestWindow::run does, and
// closes it again.
WindowRun run_window(ui::Node root, std::chrono::seconds give_up, Drive drive);

// Where the screenshot `file` goes in the build folder, with an earlier run's
// picture removed: it proves nothing.
std::string shot_path(std::string_view file);

}  // namespace mq::test
