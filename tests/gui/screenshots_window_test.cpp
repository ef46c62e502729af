// The Screenshots step in the real window under a virtual display: "Generate
// Manual" clicked in the page runs the job, and its preview loads through the
// "/localimg/" handler as the 6.7" store image; a screenshot goes to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "gui/page_support.h"
#include "imaging/image_fixtures.h"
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
using test::page_text;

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

// The application's part above the project view, with the local-image handler.
ui::Node Root(const RootProps& p) {
  ui::use_asset_handler("localimg", serve_local_image);
  ui::provide_context(ui::use_signal(p.world->settings));
  ui::provide_context(p.world->services);
  return ui::component(ProjectView, ProjectViewProps{p.world->folder, {}});
}

struct Seen {
  platform::WebWindow* window = nullptr;
  bool first_render = false;
  std::string heading;
  std::string preview;  // the loaded preview's natural size, or why there is none
  std::string preview_src;
  std::string preview_height;  // as laid out, in CSS pixels
  std::string saved_files;
  bool screenshot_shows_page = false;
  bool done = false;
};

// Clicks the sidebar entry titled `title` and waits until the page marks it current.
std::string open_step(const std::string& title) {
  return "const entry = [...document.querySelectorAll('.ws-nav button.ws-step')]"
         "  .find((b) => b.querySelector('.ws-step-label').textContent === '" + title + "');"
         "if (!entry) return '<no entry>';"
         "const current = () => { const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
         "  return a ? a.textContent : ''; };"
         "const shown = new Promise((done) => {"
         "  const watch = new MutationObserver(() => {"
         "    if (current() === '" + title + "' && document.querySelector('.btn-manual')) { watch.disconnect(); done(); }"
         "  });"
         "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
         "});"
         "entry.click();"
         "await shown;"
         "return document.querySelector('.step-head h1').textContent;";
}

ui::Task<void> drive(Seen* seen, std::string shot) {
  while (!seen->first_render) co_await ui::sleep(std::chrono::milliseconds(20));
  seen->heading = co_await page_text(open_step("Screenshots"));
  // The click reaches C++; the job's preview address comes back as an image the
  // page loads from the handler.
  seen->preview = co_await page_text(
      "document.querySelector('.btn-manual').click();"
      "return await new Promise((done) => {"
      "  const started = Date.now();"
      "  const poll = setInterval(() => {"
      "    const img = document.querySelector('.preview-img');"
      "    const failed = document.querySelector('.error-card p');"
      "    if (failed) { clearInterval(poll); done('failed: ' + failed.textContent); }"
      "    else if (img && img.complete && img.naturalWidth > 0) {"
      "      clearInterval(poll); done(img.naturalWidth + 'x' + img.naturalHeight); }"
      "    else if (Date.now() - started > 60000) { clearInterval(poll); done('no preview'); }"
      "  }, 50);"
      "});");
  seen->preview_src = co_await page_text("return document.querySelector('.preview-img').getAttribute('src');");
  seen->preview_height = co_await page_text(
      "const img = document.querySelector('.preview-img'); await img.decode();"
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return String(Math.round(img.getBoundingClientRect().height));");
  seen->saved_files = co_await page_text(
      "const s = document.querySelector('.saved-files summary'); return s ? s.textContent : '<none>';");
  seen->screenshot_shows_page = co_await mq::test::save_screenshot_once_shown(seen->window, shot);
  seen->done = true;
  QApplication::quit();
}

TEST(ScreenshotsWindow, ManualRunShowsItsPreviewThroughTheLocalImageHandler) {
  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path().string());
  test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / ".local/share").string());
  test::ScopedEnv cache_env("XDG_CACHE_HOME", (home / ".cache").string());
  test::ScopedEnv fal_env("FAL_KEY", std::nullopt);
  test::SeamReset seams;

  test::TempDir project;
  auto raw = encode_png(filled_image(390, 844, Rgba{90, 90, 90, 255}));
  ASSERT_TRUE(raw.ok());
  const fs::path raw_path = project.write("raw/home.png", *raw);
  ProjectState state = default_project_state();
  state.app_name = "Harbour";
  state.platform_type = PlatformType::IosAndroid;
  state.locales = {"en-US"};
  state.locale_sources["en-US"] = {raw_path.string()};
  state.locale_texts["en-US"] = {{"Plan your week", "All in one place"}};
  state.ios_targets = {false, true, false, false};
  state.android_targets = {true, false};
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
  const std::string shot = std::string(MQ_BUILD_DIR) + "/screenshots-window.png";
  std::error_code ignored;
  fs::remove(shot, ignored);  // an earlier run's picture proves nothing
  {
    platform::WebWindow window(window_config(), ui::component(Root, RootProps{&world}));
    seen.window = &window;
    window.set_first_render_hook([&] { seen.first_render = true; });
    window.show();
    window.runtime().spawn(drive(&seen, shot), window.runtime().root_scope());
    QTimer::singleShot(120000, &app, [] { QApplication::quit(); });  // a hung page fails the test instead
    QApplication::exec();
  }

  EXPECT_TRUE(seen.first_render);
  EXPECT_NE(seen.heading, "<no entry>");
  EXPECT_EQ(seen.preview, "1290x2796");  // the iPhone 6.7" image
  EXPECT_GT(std::stoi("0" + seen.preview_height), 100) << seen.preview_height;  // drawn, not a sliver
  EXPECT_TRUE(seen.preview_src.starts_with("/localimg/%2F")) << seen.preview_src;
  EXPECT_EQ(seen.saved_files, "2 saved files");
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(seen.done);
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(load_project_state(project.path()).output_paths.size(), 2u);
}

}  // namespace
}  // namespace mq
