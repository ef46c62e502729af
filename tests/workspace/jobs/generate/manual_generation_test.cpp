#include "src/workspace/jobs/generate/manual_generation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imaging/image_fixtures.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/image_workers.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/missing_images.h"
#include "support/temp_dir.h"
#include "ui/headless.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::TempDir;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kLightRed{255, 76, 76, 255};  // made from red when no secondary is set
constexpr Rgba kGrey{90, 90, 90, 255};

TEST(ManualGeneration, PlayLanguageCodes) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"hi", "hi-IN"}, Case{"tr", "tr-TR"}, Case{"zh-Hans", "zh-CN"},
                        Case{"ar-SA", "ar"}, Case{"en-US", "en-US"}, Case{"HI", "HI"},
                        Case{"zh-hans", "zh-hans"}, Case{"ar", "ar"}}) {
    EXPECT_EQ(play_language_code(c.in), c.out) << c.in;
  }
}

TEST(ManualGeneration, BackgroundColours) {
  struct Case {
    std::string_view primary, secondary;
    Rgba first, second;
  };
  const Case cases[] = {
      {"#FF0000", "", kRed, kLightRed},
      {"red", "", Rgba{59, 130, 246, 255}, Rgba{117, 167, 248, 255}},
      {"red", "blue", Rgba{59, 130, 246, 255}, Rgba{117, 167, 248, 255}},
      {"#000000", "", Rgba{0, 0, 0, 255}, Rgba{76, 76, 76, 255}},
      {"nope", "#123456", Rgba{59, 130, 246, 255}, Rgba{0x12, 0x34, 0x56, 255}},
      {"##ff0000aa", "#00ff00", kRed, Rgba{0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manual_colours(c.primary, c.secondary), (ManualColours{c.first, c.second}))
        << c.primary << " / " << c.secondary;
  }
}

TEST(ManualGeneration, MissingImagesMessage) {
  ProjectState s = default_project_state();
  s.locales = {"en-US", "de-DE", "fr-FR"};
  s.locale_sources["en-US"] = {"/a.png"};
  s.locale_sources["de-DE"] = {};
  s.locale_sources["xx"] = {};  // not a store language of the project: no part
  EXPECT_EQ(missing_images_message(s),
            "No images for locale(s): de-DE, fr-FR. Add images in each language tab.");
  s.locale_sources["de-DE"] = {"/b.png"};
  s.locale_sources["fr-FR"] = {"/c.png"};
  EXPECT_EQ(missing_images_message(s), std::nullopt);
  s.locales.clear();
  EXPECT_EQ(missing_images_message(s), std::nullopt);
}

// A project of two languages, en-US with three raw screenshots and two captions,
// zh-Hans with two, exporting the iPhone 6.7" size and the Android phone size.
class ManualRun : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path project = dir / "app";
  ProjectState state = default_project_state();
  JobLog log = JobLog::in_memory();
  std::vector<std::string> previews;
  ui::TestHost host;

  void SetUp() override {
    fs::create_directories(project);
    state.primary_color = "#FF0000";
    state.secondary_color = "";
    state.locales = {"en-US", "zh-Hans"};
    state.ios_targets = {false, true, false, false};
    state.android_targets = {true, false};
    for (int i = 1; i <= 3; ++i) state.locale_sources["en-US"].push_back(raw_png(fmt::format("en{}.png", i)));
    for (int i = 1; i <= 2; ++i) state.locale_sources["zh-Hans"].push_back(raw_png(fmt::format("zh{}.png", i)));
    state.locale_texts["en-US"] = {{"Plan your week", "In one place"}, {"Share", ""}};
    state.locale_texts["zh-Hans"] = {{"计划", "一周"}, {"分享", "好友"}};
  }

  std::string raw_png(const std::string& name) const {
    auto png = encode_png(filled_image(60, 120, kGrey));
    EXPECT_TRUE(png.ok());
    return dir.write("raw/" + name, *png).string();
  }

  Result<std::vector<ExportedImage>> run() {
    return test::run_task_to_end(
        host, run_manual_generation(state, project, log,
                                    [this](std::string url) { previews.push_back(std::move(url)); }));
  }

  fs::path ios(std::string_view lang, int n) const {
    return project / "fastlane/screenshots/ios" / lang / fmt::format("iPhone 6.7\" Display-{:02}.png", n);
  }
  fs::path phone(std::string_view play, int n) const {
    return project / "fastlane/metadata/android" / play / "images/phoneScreenshots" / fmt::format("{:02}.png", n);
  }

  static RgbaImage decoded(const fs::path& file) {
    auto bytes = read_file_bytes(file);
    EXPECT_TRUE(bytes.has_value()) << file;
    auto image = decode_image(bytes ? *bytes : std::string());
    EXPECT_TRUE(image.ok()) << file;
    return image ? *image : RgbaImage();
  }

  // Whether anything besides the background is drawn above the screenshot, where
  // the caption goes (the top fifth of the Android phone image).
  static bool caption_drawn(const RgbaImage& image) {
    const Rgba background = pixel(image, 1, 1);
    for (std::uint32_t y = 0; y < image.height / 5; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        if (pixel(image, x, y) != background) return true;
      }
    }
    return false;
  }
};

TEST_F(ManualRun, TwoLanguagesWriteEveryScreenAndLogEachStep) {
  auto result = run();
  ASSERT_TRUE(result.ok()) << result.error();

  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "─── Generating locale: en-US (3 image(s)) ───",
                             "[en-US] Processing image 1/3…",
                             "Saved: iOS iPhone 6.7\" Display [en-US] #1",
                             "Saved: Android Phone [en-US] #1",
                             "[en-US] Processing image 2/3…",
                             "Saved: iOS iPhone 6.7\" Display [en-US] #2",
                             "Saved: Android Phone [en-US] #2",
                             "[en-US] Processing image 3/3…",
                             "Saved: iOS iPhone 6.7\" Display [en-US] #3",
                             "Saved: Android Phone [en-US] #3",
                             "─── Generating locale: zh-Hans (2 image(s)) ───",
                             "[zh-Hans] Processing image 1/2…",
                             "Saved: iOS iPhone 6.7\" Display [zh-Hans] #1",
                             "Saved: Android Phone [zh-Hans] #1",
                             "[zh-Hans] Processing image 2/2…",
                             "Saved: iOS iPhone 6.7\" Display [zh-Hans] #2",
                             "Saved: Android Phone [zh-Hans] #2",
                             "Done! Manual screenshots generated for 2 locale(s).",
                         }));

  // Languages, then screens, then sizes; zh-Hans's Android folder is its Play code.
  std::vector<ExportedImage> expected;
  for (int n = 1; n <= 3; ++n) {
    expected.push_back({fmt::format("iOS iPhone 6.7\" Display [en-US] #{}", n), ios("en-US", n)});
    expected.push_back({fmt::format("Android Phone [en-US] #{}", n), phone("en-US", n)});
  }
  for (int n = 1; n <= 2; ++n) {
    expected.push_back({fmt::format("iOS iPhone 6.7\" Display [zh-Hans] #{}", n), ios("zh-Hans", n)});
    expected.push_back({fmt::format("Android Phone [zh-Hans] #{}", n), phone("zh-CN", n)});
  }
  EXPECT_EQ(*result, expected);
  for (const ExportedImage& image : expected) EXPECT_TRUE(fs::is_regular_file(image.path)) << image.path;

  // One preview per screen: the 6.7" image.
  ASSERT_EQ(previews.size(), 5u);
  EXPECT_EQ(previews[0], "/localimg/" + *preview_text({expected[0]}));
  EXPECT_EQ(previews[4], "/localimg/" + *preview_text({expected[8]}));

  // Odd screens on the primary, even ones on the secondary; a screen beyond the
  // captions has neither title nor subtitle.
  const RgbaImage en1 = decoded(phone("en-US", 1)), en2 = decoded(phone("en-US", 2)),
                  en3 = decoded(phone("en-US", 3)), zh2 = decoded(phone("zh-CN", 2));
  EXPECT_EQ(pixel(en1, 1, 1), kRed);
  EXPECT_EQ(pixel(en2, 1, 1), kLightRed);
  EXPECT_EQ(pixel(en3, 1, 1), kRed);
  EXPECT_EQ(pixel(zh2, 1, 1), kLightRed);
  EXPECT_EQ(pixel(decoded(ios("en-US", 2)), 1, 1), kLightRed);
  EXPECT_TRUE(caption_drawn(en1));
  EXPECT_TRUE(caption_drawn(en2));
  EXPECT_FALSE(caption_drawn(en3));
}

TEST_F(ManualRun, OldOutputsAreClearedPerPlatform) {
  // A stale phone screenshot and a stale desktop file per language; the iOS file of
  // a screen the run does not reach and the feature graphic sit outside what is
  // cleared.
  struct Case {
    PlatformType platform;
    bool export_android;
    bool phone_kept, desktop_kept;
  };
  const Case cases[] = {{PlatformType::IosAndroid, true, false, true},
                        {PlatformType::IosAndroid, false, true, true},
                        {PlatformType::Desktop, false, true, false}};
  for (const Case& c : cases) {
    fs::remove_all(project / "fastlane");
    const fs::path stale_phone = dir.write("app/fastlane/metadata/android/zh-CN/images/phoneScreenshots/09.png", "old");
    const fs::path feature = dir.write("app/fastlane/metadata/android/zh-CN/images/featureGraphic.png", "old");
    const fs::path stale_desktop = dir.write("app/fastlane/screenshots/desktop/zh-Hans/desktop_mac-09.png", "old");
    const fs::path stale_ios = dir.write("app/fastlane/screenshots/ios/zh-Hans/iPhone 6.7\" Display-09.png", "old");
    state.platform_type = c.platform;
    state.export_android = c.export_android;
    state.desktop_targets = {false, false, false};  // none selected: still cleared

    auto result = run();
    ASSERT_TRUE(result.ok()) << result.error();
    const int platform = static_cast<int>(c.platform);
    EXPECT_EQ(fs::exists(stale_phone), c.phone_kept) << platform << c.export_android;
    EXPECT_EQ(fs::exists(stale_desktop), c.desktop_kept) << platform << c.export_android;
    EXPECT_TRUE(fs::exists(feature));
    EXPECT_TRUE(fs::exists(stale_ios));
    EXPECT_EQ(fs::exists(phone("zh-CN", 1)), c.export_android) << platform;
  }
}

TEST_F(ManualRun, DesktopProjectsUseTheDesktopCanvas) {
  state.platform_type = PlatformType::Desktop;
  state.locales = {"en-US"};
  state.locale_sources["en-US"].resize(1);
  state.export_ios = false;
  state.export_android = false;
  state.desktop_targets = {true, false, false};
  auto result = run();
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].label, "Desktop macOS (1280\u00D7800) [en-US] #1");
  const RgbaImage mac = decoded((*result)[0].path);
  EXPECT_EQ(mac.width, 1280u);
  EXPECT_EQ(mac.height, 800u);
  EXPECT_EQ(pixel(mac, 1, 1), kRed);
  // The desktop canvas fits the screenshot into a wide box in the middle; the
  // phone canvas would have it reach this far to the left.
  EXPECT_EQ(pixel(mac, 300, 400), kRed);
  EXPECT_NE(pixel(mac, 640, 400), kRed);
}

TEST_F(ManualRun, NoLanguagesOnlyCloses) {
  state.locales.clear();
  auto result = run();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(previews.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Done! Manual screenshots generated for 0 locale(s)."});
}

TEST_F(ManualRun, FirstFailingScreenEndsTheRun) {
  // Screen 2 of the second language: missing, or not an image at all.
  struct Case {
    std::string source;
    std::string error_start;
  };
  const Case cases[] = {{(dir / "raw/gone.png").string(), "Failed to read image 2: "},
                        {dir.write("raw/corrupt.png", "\x89PNG\r\n\x1a\n not really").string(),
                         "Failed to decode image 2: "}};
  for (const Case& c : cases) {
    fs::remove_all(project / "fastlane");
    log = JobLog::in_memory();
    previews.clear();
    state.locale_sources["zh-Hans"][1] = c.source;

    auto result = run();
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_TRUE(starts_with(result.error(), c.error_start)) << result.error();
    // What was written before stays; the failure is not a log line.
    EXPECT_TRUE(fs::is_regular_file(phone("en-US", 3)));
    EXPECT_TRUE(fs::is_regular_file(phone("zh-CN", 1)));
    EXPECT_FALSE(fs::exists(phone("zh-CN", 2)));
    EXPECT_EQ(log.lines().back(), "[zh-Hans] Processing image 2/2…");
    EXPECT_EQ(previews.size(), 4u);
  }
}

// The first screen cannot be read while the ones after it are being made ahead:
// the run answers with the failure only once their work has ended, so that none
// of it still runs when its caller goes on (or the process ends), and writes none
// of them.
TEST_F(ManualRun, AFailedRunLeavesNoImageWorkRunning) {
  // Large raw screenshots after it, so that making them ahead takes a while.
  auto large = encode_png(filled_image(2580, 5592, kGrey));
  ASSERT_TRUE(large.ok()) << large.error();
  const std::string later = dir.write("raw/large.png", *large).string();
  std::vector<std::string>& en = state.locale_sources["en-US"];
  en = {(dir / "raw/gone.png").string()};
  en.resize(16, later);

  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(starts_with(result.error(), "Failed to read image 1: ")) << result.error();
  EXPECT_EQ(image_jobs_unfinished(), 0u);
  EXPECT_FALSE(fs::exists(project / "fastlane/screenshots/ios/en-US"));
  EXPECT_EQ(log.lines().back(), "[en-US] Processing image 1/16…");
  EXPECT_TRUE(previews.empty());
}

// Screens are made ahead of their turn, but a raw screenshot kept in a folder the
// run clears is read at its turn, as the one-by-one rule reads it: gone by then.
TEST_F(ManualRun, ARawScreenshotInAClearedFolderIsReadAtItsTurn) {
  const fs::path kept = phone("zh-CN", 7);
  fs::create_directories(kept.parent_path());
  fs::copy_file(state.locale_sources["zh-Hans"][0], kept);
  state.locale_sources["zh-Hans"][0] = kept.string();

  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(starts_with(result.error(), "Failed to read image 1: ")) << result.error();
  EXPECT_TRUE(fs::is_regular_file(phone("en-US", 3)));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(log.lines().back(), "[zh-Hans] Processing image 1/2…");
}

// A caption no installed font can draw, on the run's last screen: the run fails
// before it clears or writes anything, not after the screens before it.
TEST_F(ManualRun, AnUndrawableCaptionFailsTheRunBeforeAnyWrite) {
  const fs::path stale = dir.write("app/fastlane/metadata/android/en-US/images/phoneScreenshots/01.png", "old");
  state.locale_texts["zh-Hans"][1].first = "\uE000";
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "[zh-Hans] screen 2: no installed font can draw \u201c\uE000\u201d (U+E000) \u2014 install a "
            "font for it (e.g. fonts-noto-core)");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(test::slurp(stale), "old");
  EXPECT_FALSE(fs::exists(ios("en-US", 1)));
  EXPECT_TRUE(previews.empty());
}

TEST_F(ManualRun, RefusedRunsTouchNoFolder) {
  const fs::path stale = dir.write("app/fastlane/metadata/android/en-US/images/phoneScreenshots/01.png", "old");
  const fs::path outside = dir.write("app/fastlane/metadata/keep.txt", "keep");
  struct Case {
    std::vector<std::string> locales;
    std::string error;
  };
  const Case cases[] = {
      {{"en-US", "de-DE"}, "No images for locale(s): de-DE. Add images in each language tab."},
      // ".." would put the cleared folders one level up.
      {{"en-US", ".."},
       "The language code \"..\" cannot be a folder name: use only letters, digits, \".\", \"_\" and \"-\""},
  };
  state.locale_sources[".."] = {state.locale_sources["en-US"][0]};
  for (const Case& c : cases) {
    log = JobLog::in_memory();
    state.locales = c.locales;
    auto result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(test::slurp(stale), "old");
    EXPECT_TRUE(fs::exists(outside));
  }
}

}  // namespace
}  // namespace mq
