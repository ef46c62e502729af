// The project view in the real window under a virtual display: a project folder
// and HOME of the test's own, a click on the sidebar's Version entry that reaches
// C++ and comes back as the Version step's page, the sidebar's width as the
// stylesheet lays it out, and a screenshot saved to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWebEngineView>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/credentials.h"
#include "platform/qt/web_window.h"
#include "platform/qt/window_host.h"
#include "src/app/window.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws_services.h"
#include "support/global_seams.h"
#include "gui/page_support.h"
#include "support/temp_dir.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// What the root gives the project view: the settings it starts with, and the real
// checks over an in-memory credential store (the system's store is never asked).
struct World {
  fs::path folder;
  Settings settings;
  platform::InMemoryCredentialStore store;
  WsServicesPtr services;
};

struct RootProps {
  World* world = nullptr;
  bool operator==(const RootProps&) const = default;
};

// The application's part above the project view: the settings signal and the services.
ui::Node Root(const RootProps& p) {
  ui::provide_context(ui::use_signal(p.world->settings));
  ui::provide_context(p.world->services);
  return ui::component(ProjectView, ProjectViewProps{p.world->folder, {}});
}

struct Seen {
  platform::WebWindow* window = nullptr;
  bool first_render = false;
  std::string eyebrow_before;
  std::string active_after;
  std::string eyebrow_after;
  std::string card_heading;
  std::string heading;
  std::string sidebar_width;
  bool screenshot_shows_page = false;
  bool done = false;
};

using test::page_text;

// The text of the first element matching `selector`, "<none>" when there is none.
std::string text_of(const std::string& selector) {
  return "const e = document.querySelector('" + selector + "'); return e ? e.textContent : '<none>';";
}

ui::Task<void> drive(Seen* seen, std::string shot) {
  while (!seen->first_render) co_await ui::sleep(std::chrono::milliseconds(20));
  seen->eyebrow_before = co_await page_text(text_of(".step-head .step-eyebrow"));

  // The click goes to C++ through the channel; the page has answered once the
  // patch that marks the Version entry as the current step has been applied.
  // Other patches (the checks finishing) may come first, so the observer waits
  // for that one.
  seen->active_after = co_await page_text(
      "const entry = [...document.querySelectorAll('.ws-nav button.ws-step')]"
      "  .find((b) => b.querySelector('.ws-step-label').textContent === 'Version');"
      "if (!entry) return '<no Version entry>';"
      "const current = () => { const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
      "  return a ? a.textContent : ''; };"
      "const shown = new Promise((done) => {"
      "  const watch = new MutationObserver(() => {"
      "    if (current() === 'Version') { watch.disconnect(); done(); }"
      "  });"
      "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
      "});"
      "entry.click();"
      "await shown;"
      "return current();");
  seen->eyebrow_after = co_await page_text(text_of(".step-head .step-eyebrow"));
  seen->card_heading = co_await page_text(text_of(".ws-content .step-version h2"));
  seen->heading = co_await page_text(text_of(".step-head h1"));
  seen->sidebar_width =
      co_await page_text("return String(document.querySelector('nav.ws-side').getBoundingClientRect().width);");

  // The screenshot, once the compositor has shown the page's content.
  seen->screenshot_shows_page = co_await mq::test::save_screenshot_once_shown(seen->window, shot);
  seen->done = true;
  QApplication::quit();
}

TEST(ProjectViewWindow, SidebarClickShowsTheVersionStep) {
  // Everything the program reads or writes of the user's lives under the test's folders.
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().string());
  test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / ".local/share").string());
  test::ScopedEnv cache_env("XDG_CACHE_HOME", (home / ".cache").string());
  test::ScopedEnv fal_env("FAL_KEY", std::nullopt);
  test::SeamReset seams;

  test::TempDir project;
  project.write(std::string(kProjectFileName),
                R"({"app_name": "Harbour", "project_slug": "harbour", "ios_bundle_id": "com.example.harbour",)"
                R"( "android_bundle_id": "com.example.harbour", "platform_type": "ios_android"})");

  World world;
  world.folder = project.path();
  world.settings = load_settings();
  world.services = std::make_shared<const WsServices>(default_ws_services(&world.store));

  platform::prepare_web_engine();
  int argc = 1;
  char name[] = "mq_gui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  Seen seen;
  const std::string shot = std::string(MQ_BUILD_DIR) + "/project-view-window.png";
  std::error_code ignored;
  fs::remove(shot, ignored);  // an earlier run's picture proves nothing
  {
    platform::WebWindow window(window_config(), ui::component(Root, RootProps{&world}));
    seen.window = &window;
    window.set_first_render_hook([&] { seen.first_render = true; });
    window.show();
    window.runtime().spawn(drive(&seen, shot), window.runtime().root_scope());
    QTimer::singleShot(90000, &app, [] { QApplication::quit(); });  // a hung page fails the test instead
    QApplication::exec();
  }

  EXPECT_TRUE(seen.first_render);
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
  EXPECT_TRUE(seen.done);
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace mq
