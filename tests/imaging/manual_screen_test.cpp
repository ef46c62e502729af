/*
 * Builds store screenshots from a raw PNG, a background colour and optional captions, then checks
 * them pixel by pixel and by the files exported. Most tests write a raw image into a temporary
 * folder, fill a ManualScreen through the helpers, and follow one of two paths:
 * compose_manual_canvas with a font for the picture alone, or compose_manual_screen for the whole
 * run from reading to export entries and preview. Failing input is followed through the second
 * path, where the error text and the absence of output folders both matter.
 */
#include "src/imaging/manual_screen.h"

#include <utility>

#include <gtest/gtest.h>

#include "imaging/image_fixtures.h"
#include "src/core/files.h"
#include "src/imaging/caption_block.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::TempDir;

// Differs from kRed in every colour channel, so an exact comparison tells background from
// screenshot.
constexpr Rgba kBlue{59, 130, 246, 255};
constexpr Rgba kRed{255, 0, 0, 255};

// Uses EXPECT because gtest's ASSERT macros need a function returning void, and this one returns
// the path.
fs::path write_png(const TempDir& dir, std::string_view name, const RgbaImage& image) {
  auto png = encode_png(image);
  EXPECT_TRUE(png.ok());
  return dir.write(name, *png);
}

// The flags switch a platform's targets by position, and an empty vector leaves that platform
// without entries. No desktop targets are set here.
ExportPlan plan_in(const fs::path& root, std::vector<bool> ios, std::vector<bool> android) {
  ExportPlan p;
  p.ios_dir = root / "ios";
  p.android_dir = root / "android";
  p.desktop_dir = root / "desktop";
  p.ios_targets = std::move(ios);
  p.android_targets = std::move(android);
  return p;
}

// Leaves captions, screen number and plan at their defaults; the export error further down shows
// that the default number is 1. Tests that export must set a plan themselves.
ManualScreen screen_of(fs::path raw, bool desktop = false) {
  ManualScreen s;
  s.raw_path = std::move(raw);
  s.language = "en-US";
  s.play_code = "en-US";
  s.background = kBlue;
  s.desktop = desktop;
  return s;
}

TEST(ManualScreen, ScreenshotRectangles) {
  // Mobile: stretched to 902 × 1948 whatever the source (1290 × 0.7 truncates to 902).
  EXPECT_EQ(manual_screenshot_rect(1170, 2532, false), (PixelRect{194, 698, 902, 1948}));
  // A square source gives the same rectangle, centred across the 1290 canvas: (1290 − 902) / 2 =
  // 194.
  EXPECT_EQ(manual_screenshot_rect(500, 500, false), (PixelRect{194, 698, 902, 1948}));
  // Desktop: fitted into 2160 × 1120 with the aspect kept.
  EXPECT_EQ(manual_screenshot_rect(1920, 1080, true), (PixelRect{284, 360, 1991, 1120}));
  // Here width is the limit: the scale is 2160 / 4320 = 0.5, giving 2160 × 560, and the spare
  // height is halved above it, 360 + (1120 − 560) / 2 = 640. In the case before, height is the
  // limit: 1920 × 1120 / 1080 truncates to 1991.
  EXPECT_EQ(manual_screenshot_rect(4320, 1120, true), (PixelRect{200, 640, 2160, 560}));
  // The scaled width would be about 0.01, so it is held at one pixel; x is (2560 − 1) / 2,
  // truncated to 1279.
  EXPECT_EQ(manual_screenshot_rect(1, 100000, true), (PixelRect{1279, 360, 1, 1120}));
}

// Black text needs a luminance strictly above 128: grey 128 still gets white, grey 129 gets black.
TEST(ManualScreen, CaptionColourFollowsLuminance) {
  EXPECT_EQ(caption_colour(Rgba{255, 255, 255, 255}), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(caption_colour(kBlue), (Rgba{255, 255, 255, 255}));  // about 123.3
  EXPECT_EQ(caption_colour(Rgba{128, 128, 128, 255}), (Rgba{255, 255, 255, 255}));  // 128
  EXPECT_EQ(caption_colour(Rgba{129, 129, 129, 255}), (Rgba{0, 0, 0, 255}));
}

TEST(ManualScreen, ScreenshotLandsInItsRectangle) {
  TempDir dir;
  auto font = Font::builtin();
  ASSERT_TRUE(font.ok());
  struct Case {
    RgbaImage raw;
    bool desktop;
    PixelRect rect;
  };
  const Case cases[] = {{filled_image(1170, 2532, kRed), false, {194, 698, 902, 1948}},
                        {filled_image(1920, 1080, kRed), true, {284, 360, 1991, 1120}}};
  // Both cases write raw.png, so each canvas has to be composed before the next pass. The phone
  // image shrinks and the desktop one grows, and in both the edge pixels must be pure red with
  // pure blue one pixel outside. No caption is set, so nothing shifts the rectangle.
  for (const Case& c : cases) {
    ManualScreen s = screen_of(write_png(dir, "raw.png", c.raw), c.desktop);
    auto canvas = compose_manual_canvas(s, *font);
    ASSERT_TRUE(canvas.ok()) << canvas.error();
    EXPECT_EQ(canvas->width, c.desktop ? 2560u : 1290u);
    EXPECT_EQ(canvas->height, c.desktop ? 1600u : 2796u);
    const PixelRect& r = c.rect;
    EXPECT_EQ(pixel(*canvas, r.x, r.y), kRed);
    EXPECT_EQ(pixel(*canvas, r.x + r.width - 1, r.y + r.height - 1), kRed);
    EXPECT_EQ(pixel(*canvas, r.x - 1, r.y), kBlue);
    EXPECT_EQ(pixel(*canvas, r.x, r.y - 1), kBlue);
    EXPECT_EQ(pixel(*canvas, r.x + r.width, r.y + r.height - 1), kBlue);
    EXPECT_EQ(pixel(*canvas, r.x, r.y + r.height), kBlue);
  }
}

TEST(ManualScreen, CaptionIsCentredInTheTextColourAndScreenshotShowsThroughAlpha) {
  TempDir dir;
  auto font = Font::builtin();
  ASSERT_TRUE(font.ok());
  RgbaImage raw = filled_image(100, 200, Rgba{0, 0, 0, 0});  // fully transparent
  ManualScreen s = screen_of(write_png(dir, "raw.png", raw));
  s.title = "Title";
  s.subtitle = "A subtitle";
  s.background = Rgba{255, 255, 255, 255};
  auto canvas = compose_manual_canvas(s, *font);
  ASSERT_TRUE(canvas.ok()) << canvas.error();
  // Black text on white; the title's ink lies between rows 200 and 320 and is
  // centred: as much blank on the left as on the right (within a pixel or two).
  std::uint32_t left = canvas->width, right = 0;
  // left starts at the width and right at 0, so a band without ink fails the left < right
  // assertion. Any pixel below 255 counts, which includes the soft edges of glyphs.
  for (std::uint32_t y = 200; y < 320; ++y) {
    for (std::uint32_t x = 0; x < canvas->width; ++x) {
      const Rgba p = pixel(*canvas, x, y);
      if (p.r < 255) {
        left = std::min(left, x);
        right = std::max(right, x);
        EXPECT_EQ(p.r, p.g);
      }
    }
  }
  ASSERT_LT(left, right);
  // Compares the two margins, so a difference of 12 means the ink is at most 6 pixels off centre.
  EXPECT_NEAR(static_cast<int>(left), static_cast<int>(canvas->width - 1 - right), 12);
  EXPECT_EQ(pixel(*canvas, 645, 199), (Rgba{255, 255, 255, 255}));
  // The subtitle's band has ink too; the transparent screenshot leaves the white.
  bool subtitle_ink = false;
  for (std::uint32_t x = 0; x < canvas->width && !subtitle_ink; ++x) {
    subtitle_ink = pixel(*canvas, x, 380).r < 128;
  }
  EXPECT_TRUE(subtitle_ink);
  // This point lies inside the screenshot's rectangle (x 194 to 1095, y 698 to 2645), so white
  // here proves the transparent pixels were blended and not copied.
  EXPECT_EQ(pixel(*canvas, 600, 1500), (Rgba{255, 255, 255, 255}));

  // A title wider than the canvas is wrapped and made smaller, never cut at an edge.
  s.title = "WWWWWWW WWWWWWWWW WWWWWWWW WWWWWWWWWW WWWWWWW WWWWWWWWWW WWWWWWWWWWW WWWWWWWWWWWWW";
  auto wide = compose_manual_canvas(s, *font);
  ASSERT_TRUE(wide.ok());
  for (std::uint32_t y = 200; y < 320; ++y) {
    EXPECT_EQ(pixel(*wide, 0, y).r, 255) << y;
    EXPECT_EQ(pixel(*wide, 1289, y).r, 255) << y;
  }
}

// Lines past a caption's first push the subtitle and the screenshot down by
// their height.
TEST(ManualScreen, ExtraCaptionLinesMoveTheScreenDown) {
  TempDir dir;
  auto font = Font::builtin();
  ASSERT_TRUE(font.ok());
  ManualScreen s = screen_of(write_png(dir, "raw.png", filled_image(1170, 2532, kRed)));
  s.title = "Track your habits and reach every goal";
  s.subtitle = "short";
  // Pins the premise of the pixel checks: this title takes exactly one extra line of 120. If the
  // font or fitting changed that, the test would stop here instead of failing on shifted pixels.
  auto title = fit_caption(*font, {s.title, s.language, 120.0f, 2, 1290});
  ASSERT_TRUE(title.ok());
  ASSERT_EQ(title->extra_height, 120u);
  auto canvas = compose_manual_canvas(s, *font);
  ASSERT_TRUE(canvas.ok()) << canvas.error();
  // The screenshot's top moves from row 698 to 818, so row 817 is still background.
  EXPECT_EQ(pixel(*canvas, 194, 698 + 119), kBlue);
  EXPECT_EQ(pixel(*canvas, 194, 698 + 120), kRed);
  // The subtitle is drawn 120 lower, where nothing else is.
  bool ink_below = false;
  for (std::uint32_t x = 0; x < canvas->width; ++x) ink_below |= pixel(*canvas, x, 380 + 120) != kBlue;
  EXPECT_TRUE(ink_below);
}

TEST(ManualScreen, ACaptionNoFontCanDrawFailsTheScreenAndWritesNothing) {
  TempDir dir;
  ManualScreen s = screen_of(write_png(dir, "raw.png", filled_image(10, 20, kRed)));
  s.screen = 4;
  s.language = "zh-Hans";
  s.play_code = "zh-CN";
  s.plan = plan_in(dir / "out", {true, true}, {true, true});
  // The undrawable character sits once in the title and once in the subtitle, and both give the
  // same message, which quotes only that character and names the language, not the play code.
  for (auto [title, subtitle] : {std::pair{"\uE000", ""}, std::pair{"Fine", "also \uE000"}}) {
    s.title = title;
    s.subtitle = subtitle;
    auto got = compose_manual_screen(s);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              "[zh-Hans] screen 4: no installed font can draw \u201c\uE000\u201d (U+E000) \u2014 install a "
              "font for it (e.g. fonts-noto-core)");
    EXPECT_FALSE(make_manual_screen(s).ok());
    // The plan has targets on both platforms, so a missing folder shows that the failure came
    // before any export.
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST(ManualScreen, ReadAndDecodeFailuresNameTheScreen) {
  TempDir dir;
  ManualScreen s = screen_of(dir / "missing.png");
  s.screen = 3;
  s.plan = plan_in(dir.path(), {true}, {});
  auto missing = compose_manual_screen(s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read image 3: No such file or directory");

  // The data opens with the PNG signature but holds no valid image, so reading succeeds and
  // decoding fails. The size check below requires a reason after the prefix.
  s.raw_path = dir.write("corrupt.png", "\x89PNG\r\n\x1a\n this is not really a png");
  auto corrupt = compose_manual_screen(s);
  ASSERT_FALSE(corrupt.ok());
  EXPECT_TRUE(corrupt.error().starts_with("Failed to decode image 3: ")) << corrupt.error();
  EXPECT_GT(corrupt.error().size(), std::string("Failed to decode image 3: ").size());
  EXPECT_FALSE(fs::exists(dir / "ios"));
}

TEST(ManualScreen, ExportsAndChoosesThePreview) {
  TempDir dir;
  ManualScreen s = screen_of(write_png(dir, "raw.png", filled_image(1170, 2532, kRed)));
  s.title = "Plan your week";
  s.screen = 2;
  s.plan = plan_in(dir / "out", {true, true}, {true, true});
  auto got = compose_manual_screen(s);
  ASSERT_TRUE(got.ok()) << got.error();
  // Two iOS files and one Android file.
  ASSERT_EQ(got->entries.size(), 3u);  // no feature graphic for screen 2
  EXPECT_EQ(got->entries[1].label, "iOS iPhone 6.7\" Display [en-US] #2");
  ASSERT_TRUE(got->preview.has_value());
  // The preview carries the path percent-encoded (%2F slash, %20 space, %22 quote) and picks the
  // 6.7" entry, though it is second in the list.
  EXPECT_TRUE(got->preview->ends_with("%2Fios%2Fen-US%2FiPhone%206.7%22%20Display-02.png"))
      << *got->preview;
  // The 6.7" file is the canvas itself, flattened: the screenshot at its place.
  auto file = decode_image(test::slurp(got->entries[1].path));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(pixel(*file, 194, 698), kRed);
  EXPECT_EQ(pixel(*file, 193, 698), kBlue);

  // Android only: the first Android entry is the preview.
  s.plan = plan_in(dir / "android-only", {}, {true, true});
  got = compose_manual_screen(s);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->entries.size(), 1u);
  EXPECT_TRUE(got->preview->ends_with("phoneScreenshots%2F02.png")) << *got->preview;

  // No platform: no entries, no preview, still a success.
  s.plan = plan_in(dir / "none", {}, {});
  got = compose_manual_screen(s);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->entries.empty());
  EXPECT_EQ(got->preview, std::nullopt);
}

TEST(ManualScreen, ExportErrorsAreWrappedWithLanguageAndScreen) {
  TempDir dir;
  ManualScreen s = screen_of(write_png(dir, "raw.png", filled_image(10, 20, kRed)));
  s.plan = plan_in(dir.path(), {true}, {});
  // A regular file where the iOS folder belongs makes creating the locale folder fail.
  ASSERT_TRUE(write_file_atomic(dir / "ios", "a file in the folder's place").ok());
  auto got = compose_manual_screen(s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "Resize failed for [en-US] screen 1: Failed to create locale dir: Not a directory");

  // The blocking file is still there, yet the language message comes back, without the resize
  // prefix: the code is checked before any folder is created.
  s.language = "../../etc";
  got = compose_manual_screen(s);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("The language code \"../../etc\"")) << got.error();
}

}  // namespace
}  // namespace mq
