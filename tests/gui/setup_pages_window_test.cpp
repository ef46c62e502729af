// The App and Languages steps in the real window under a virtual display: a
// project with a logo and two screenshots, every image of both pages loaded
// through "/localimg/" (so the page's addresses and the window's handler agree),
// and a screenshot of each page saved to the build folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/app/local_image.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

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
  PageSeen app;
  PageSeen languages;
};

// Waits for every image of the step's content to load or fail, then lists them.
constexpr const char* kImagesScript =
    "const imgs = [...document.querySelectorAll('.ws-content img')];"
    "await Promise.all(imgs.map((i) => i.complete ? 0 : new Promise((r) => { i.onload = r; i.onerror = r; })));"
    "return JSON.stringify(imgs.map((i) => [i.getAttribute('src'), i.naturalWidth]));";

// Goes to the step `label`, once `selector` is in its content, and looks at its images.
ui::Task<void> look_at(platform::WebWindow* window, PageSeen* page, std::string label, std::string selector,
                       std::string shot) {
  page->shown = co_await test::go_to_step(label, ".ws-content " + selector);
  const std::string listed = co_await test::page_text(kImagesScript);
  const auto json = nlohmann::json::parse(listed, nullptr, false);
  if (json.is_array()) {
    for (const auto& item : json) page->images.push_back({item[0].get<std::string>(), item[1].get<int>()});
  }
  page->screenshot = co_await test::save_screenshot_once_shown(window, std::move(shot));
}

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string app_shot, std::string languages_shot) {
  co_await look_at(window, &seen->app, "App", ".step-app", std::move(app_shot));
  co_await look_at(window, &seen->languages, "Languages", ".card-screenshots", std::move(languages_shot));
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
  test::TestHome home;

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

  test::ProjectWorld world(project.path(), /*local_images=*/true);
  test::WebEngineApp app;

  Seen seen;
  // An earlier run's pictures prove nothing: shot_path removes them.
  const std::string app_shot = test::shot_path("app-step-window.png");
  const std::string languages_shot = test::shot_path("languages-step-window.png");
  const test::WindowRun ran =
      test::run_window(world.root(), std::chrono::seconds(90), [&](platform::WebWindow* window) {
        return drive(&seen, window, app_shot, languages_shot);
      });

  ASSERT_TRUE(ran.done);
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
