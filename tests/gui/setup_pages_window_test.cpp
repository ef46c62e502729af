// The App and Languages steps in the real window under a virtual display: a
// project with a logo and two screenshots, every image of both pages loaded
// through "/localimg/" (so the page's addresses and the window's handler agree),
// and a screenshot of each page saved to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/page_support.h"
#include "platform/credentials.h"
#include "platform/qt/web_window.h"
#include "platform/qt/window_host.h"
#include "src/app/local_image.h"
#include "src/app/window.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws_services.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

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

// What the application gives the project view, with the window's image handler.
ui::Node Root(const RootProps& p) {
  ui::provide_context(ui::use_signal(p.world->settings));
  ui::provide_context(p.world->services);
  ui::use_asset_handler("localimg", serve_local_image);
  return ui::component(ProjectView, ProjectViewProps{p.world->folder, {}});
}

// One image of a page: its address and the width it decoded to (0: not loaded).
struct PageImage {
  std::string src;
  int natural_width = 0;
};

struct PageSeen {
  std::string shown;  // the sidebar entry marked current afterwards
  std::vector<PageImage> images;
  bool screenshot = false;
};

struct Seen {
  platform::WebWindow* window = nullptr;
  bool first_render = false;
  PageSeen app;
  PageSeen languages;
  bool done = false;
};

// Clicks the sidebar entry `label` and waits until `selector` is on the page.
std::string show_step_script(const std::string& label, const std::string& selector) {
  return "const entry = [...document.querySelectorAll('.ws-nav button.ws-step')]"
         "  .find((b) => b.querySelector('.ws-step-label').textContent === '" + label + "');"
         "if (!entry) return '<no entry>';"
         "const there = () => document.querySelector('.ws-content " + selector + "');"
         "if (!there()) {"
         "  const shown = new Promise((done) => {"
         "    const watch = new MutationObserver(() => { if (there()) { watch.disconnect(); done(); } });"
         "    watch.observe(document.body, {childList: true, subtree: true, attributes: true});"
         "  });"
         "  entry.click();"
         "  await shown;"
         "}"
         "const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
         "return a ? a.textContent : '';";
}

// Waits for every image of the step's content to load or fail, then lists them.
constexpr const char* kImagesScript =
    "const imgs = [...document.querySelectorAll('.ws-content img')];"
    "await Promise.all(imgs.map((i) => i.complete ? 0 : new Promise((r) => { i.onload = r; i.onerror = r; })));"
    "return JSON.stringify(imgs.map((i) => [i.getAttribute('src'), i.naturalWidth]));";

ui::Task<void> look_at(Seen* seen, PageSeen* page, std::string label, std::string selector, std::string shot) {
  page->shown = co_await test::page_text(show_step_script(label, selector));
  const std::string listed = co_await test::page_text(kImagesScript);
  const auto json = nlohmann::json::parse(listed, nullptr, false);
  if (json.is_array()) {
    for (const auto& item : json) page->images.push_back({item[0].get<std::string>(), item[1].get<int>()});
  }
  page->screenshot = co_await test::save_screenshot_once_shown(seen->window, std::move(shot));
}

ui::Task<void> drive(Seen* seen, std::string app_shot, std::string languages_shot) {
  while (!seen->first_render) co_await ui::sleep(std::chrono::milliseconds(20));
  co_await look_at(seen, &seen->app, "App", ".step-app", std::move(app_shot));
  co_await look_at(seen, &seen->languages, "Languages", ".card-screenshots", std::move(languages_shot));
  seen->done = true;
  QApplication::quit();
}

fs::path write_png(const test::TempDir& dir, const fs::path& rel, QColor colour) {
  const fs::path path = dir / rel;
  fs::create_directories(path.parent_path());
  QImage image(40, 72, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

TEST(SetupPagesWindow, AppAndLanguagesImagesLoadThroughLocalImg) {
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().string());
  test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / ".local/share").string());
  test::ScopedEnv cache_env("XDG_CACHE_HOME", (home / ".cache").string());
  test::ScopedEnv fal_env("FAL_KEY", std::nullopt);
  test::SeamReset seams;

  test::TempDir project;
  const fs::path logo = write_png(project, "assets/icon.png", QColor(40, 120, 220));
  // A space and a non-ASCII letter, so the address must be encoded and decoded right.
  const fs::path first = write_png(project, "shots/home screen.png", QColor(220, 80, 60));
  const fs::path second = write_png(project, "shots/d\xC3\xA9tail.png", QColor(60, 180, 90));
  ProjectState state;
  state.app_name = "Harbour";
  state.project_slug = "harbour";
  state.ios_bundle_id = "com.example.harbour";
  state.android_bundle_id = "com.example.harbour";
  state.logo_path = logo.string();
  state.locale_sources["en-US"] = {first.string(), second.string()};
  state.locale_texts["en-US"] = {{"Welcome", "Plan your trip"}, {"Details", ""}};
  ASSERT_TRUE(save_project_state(project.path(), state).ok());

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
  const std::string app_shot = std::string(MQ_BUILD_DIR) + "/app-step-window.png";
  const std::string languages_shot = std::string(MQ_BUILD_DIR) + "/languages-step-window.png";
  std::error_code ignored;
  fs::remove(app_shot, ignored);  // an earlier run's pictures prove nothing
  fs::remove(languages_shot, ignored);
  {
    platform::WebWindow window(window_config(), ui::component(Root, RootProps{&world}));
    seen.window = &window;
    window.set_first_render_hook([&] { seen.first_render = true; });
    window.show();
    window.runtime().spawn(drive(&seen, app_shot, languages_shot), window.runtime().root_scope());
    QTimer::singleShot(90000, &app, [] { QApplication::quit(); });  // a hung page fails the test instead
    QApplication::exec();
  }

  ASSERT_TRUE(seen.done);
  EXPECT_EQ(seen.app.shown, "App");
  ASSERT_EQ(seen.app.images.size(), 1u);
  EXPECT_EQ(seen.app.images[0].src, local_image_url(logo));
  EXPECT_GT(seen.app.images[0].natural_width, 0) << seen.app.images[0].src;

  EXPECT_EQ(seen.languages.shown, "Languages");
  ASSERT_EQ(seen.languages.images.size(), 2u);
  EXPECT_EQ(seen.languages.images[0].src, local_image_url(first));
  EXPECT_EQ(seen.languages.images[1].src, local_image_url(second));
  for (const PageImage& image : seen.languages.images) {
    EXPECT_TRUE(image.src.starts_with("/localimg/")) << image.src;
    EXPECT_GT(image.natural_width, 0) << image.src;
  }
  EXPECT_TRUE(seen.app.screenshot);
  EXPECT_TRUE(seen.languages.screenshot);
  EXPECT_TRUE(fs::exists(app_shot));
  EXPECT_TRUE(fs::exists(languages_shot));
}

}  // namespace
}  // namespace mq
