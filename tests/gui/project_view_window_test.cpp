// The project view in the real window under a virtual display: a project folder
// and HOME of the test's own, a click on the sidebar's Version entry that reaches
// C++ and comes back as the Version step's page, the sidebar's width as the
// stylesheet lays it out, and a screenshot saved to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::string eyebrow_before;
  std::string active_after;
  std::string eyebrow_after;
  std::string card_heading;
  std::string heading;
  std::string sidebar_width;
  bool screenshot_shows_page = false;
};

using test::page_text;
using test::read_text;

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string shot) {
  seen->eyebrow_before = co_await read_text(".step-head .step-eyebrow");

  // The click goes to C++ through the channel; the page has answered once the
  // patch that marks the Version entry as the current step has been applied.
  // Other patches (the checks finishing) may come first, so the page waits for
  // that one.
  seen->active_after = co_await test::go_to_step("Version");
  seen->eyebrow_after = co_await read_text(".step-head .step-eyebrow");
  seen->card_heading = co_await read_text(".ws-content .step-version h2");
  seen->heading = co_await read_text(".step-head h1");
  seen->sidebar_width =
      co_await page_text("return String(document.querySelector('nav.ws-side').getBoundingClientRect().width);");

  // The screenshot, once the compositor has shown the page's content.
  seen->screenshot_shows_page = co_await test::save_screenshot_once_shown(window, shot);
}

TEST(ProjectViewWindow, SidebarClickShowsTheVersionStep) {
  test::TestHome home;
  test::TempDir project;
  project.write(std::string(kProjectFileName),
                R"({"app_name": "Harbour", "project_slug": "harbour", "ios_bundle_id": "com.example.harbour",)"
                R"( "android_bundle_id": "com.example.harbour", "platform_type": "ios_android"})");
  test::ProjectWorld world(project.path());
  test::WebEngineApp app;

  Seen seen;
  const std::string shot = test::shot_path("project-view-window.png");
  const test::WindowRun ran = test::run_window(world.root(), std::chrono::seconds(90),
                                               [&](platform::WebWindow* window) { return drive(&seen, window, shot); });

  EXPECT_TRUE(ran.first_render);
  // The opening step is an earlier one, so the Version page is the click's doing.
  EXPECT_NE(seen.eyebrow_before, "Step 3 of 8 · Build");
  EXPECT_TRUE(seen.eyebrow_before.starts_with("Step ")) << seen.eyebrow_before;
  EXPECT_EQ(seen.active_after, "Version");
  EXPECT_EQ(seen.eyebrow_after, "Step 3 of 8 · Build");
  EXPECT_EQ(seen.card_heading, "Version");
  EXPECT_EQ(seen.heading, "Version & build numbers");
  // The stylesheet's grid column: without the page's styles the sidebar would
  // take the window's whole width.
  EXPECT_EQ(seen.sidebar_width, "232");
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(ran.done);
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace mq
