// The Screenshots step in the real window under a virtual display: "Generate
// Manual" clicked in the page runs the job, and its preview loads through the
// "/localimg/" handler as the 6.7" store image; a screenshot goes to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "imaging/image_fixtures.h"
#include "platform/qt/web_window.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::page_text;

struct Seen {
  std::string heading;
  std::string preview;  // the loaded preview's natural size, or why there is none
  std::string preview_src;
  std::string preview_height;  // as laid out, in CSS pixels
  std::string saved_files;
  bool screenshot_shows_page = false;
};

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string shot) {
  // The step, once the page shows its manual run's button.
  seen->heading = co_await test::go_to_step("Screenshots", ".btn-manual");
  if (seen->heading != "<no entry>") seen->heading = co_await test::read_text(".step-head h1");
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
  // The preview shows as soon as its screen is written; the saved files only
  // once the run has ended and saved the project.
  co_await test::page_until(test::text_of(".saved-files summary"), "2 saved files");
  seen->saved_files = co_await test::read_text(".saved-files summary");
  seen->screenshot_shows_page = co_await test::save_screenshot_once_shown(window, shot);
}

TEST(ScreenshotsWindow, ManualRunShowsItsPreviewThroughTheLocalImageHandler) {
  test::TestHome home;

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

  test::ProjectWorld world(project.path(), /*local_images=*/true);
  test::WebEngineApp app;

  Seen seen;
  const std::string shot = test::shot_path("screenshots-window.png");
  const test::WindowRun ran = test::run_window(world.root(), std::chrono::seconds(120),
                                               [&](platform::WebWindow* window) { return drive(&seen, window, shot); });

  EXPECT_TRUE(ran.first_render);
  EXPECT_NE(seen.heading, "<no entry>");
  EXPECT_EQ(seen.preview, "1290x2796");  // the iPhone 6.7" image
  EXPECT_GT(std::stoi("0" + seen.preview_height), 100) << seen.preview_height;  // drawn, not a sliver
  EXPECT_TRUE(seen.preview_src.starts_with("/localimg/%2F")) << seen.preview_src;
  EXPECT_EQ(seen.saved_files, "2 saved files");
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(ran.done);
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(load_project_state(project.path()).output_paths.size(), 2u);
}

}  // namespace
}  // namespace mq
