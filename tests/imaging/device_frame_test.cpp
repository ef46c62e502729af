#include "src/imaging/device_frame.h"

#include <gtest/gtest.h>

#include "imaging/image_fixtures.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::fill_rect;
using test::pixel;

constexpr Rgba kGrey{128, 128, 128, 255};
constexpr Rgba kBezel{20, 20, 24, 255};
constexpr Rgba kRed{250, 0, 0, 255};
constexpr Rgba kShot{10, 200, 90, 255};

TEST(DeviceFrame, NeutralGreyBounds) {
  struct Case {
    Rgba p;
    bool grey;
  };
  for (const Case& c : {Case{{91, 91, 91, 255}, true},     // sum 273
                        Case{{90, 90, 90, 255}, false},    // sum 270
                        Case{{170, 170, 169, 255}, true},  // sum 509
                        Case{{170, 170, 170, 255}, false}, // sum 510
                        Case{{100, 129, 115, 255}, true},  // spread 29
                        Case{{100, 130, 115, 255}, false}, // spread 30
                        Case{{128, 128, 128, 0}, true}}) { // alpha is not looked at
    const std::uint8_t px[4] = {c.p.r, c.p.g, c.p.b, c.p.a};
    EXPECT_EQ(is_neutral_grey(px), c.grey) << int(c.p.r) << "," << int(c.p.g) << "," << int(c.p.b);
  }
}

TEST(DeviceFrame, DetectionTable) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    PixelRect grey;  // the grey area painted on a dark frame
    std::optional<PixelRect> found;
  };
  const Case cases[] = {
      {"all grey", 1024, 1024, {0, 0, 1024, 1024}, PixelRect{0, 0, 1022, 1022}},
      {"no grey", 1024, 1536, {0, 0, 0, 0}, std::nullopt},
      // Columns 100..899: the last column is not counted and the grid is even.
      {"screen", 1000, 1400, {100, 200, 800, 1000}, PixelRect{100, 200, 798, 998}},
      {"strip too narrow", 1024, 1024, {100, 100, 50, 400}, std::nullopt},
      {"area too small", 1024, 1024, {100, 100, 200, 200}, std::nullopt},
      {"empty frame", 0, 0, {0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    RgbaImage frame = filled_image(c.w, c.h, kBezel);
    fill_rect(frame, c.grey, kGrey);
    EXPECT_EQ(detect_screen_rect(frame), c.found) << c.name;
  }
}

TEST(DeviceFrame, ScatteredGreyRowsDoNotCountAsScreen) {
  // A frame with a real screen and two grey specks outside it: the specks widen
  // the coarse box but are not full rows or columns, so the screen's edges are
  // found. Scanning back one column at a time from the speck at 742 meets the
  // screen's last column 699 (and row 1099) before any even one.
  RgbaImage frame = filled_image(800, 1200, kBezel);
  fill_rect(frame, {100, 300, 600, 800}, kGrey);
  fill_rect(frame, {50, 40, 4, 4}, kGrey);
  fill_rect(frame, {740, 1160, 4, 4}, kGrey);
  const auto rect = detect_screen_rect(frame);
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(*rect, (PixelRect{100, 300, 599, 799}));
}

TEST(DeviceFrame, FallbackRectangle) {
  EXPECT_EQ(fallback_screen_rect(1024, 1536), (PixelRect{230, 215, 563, 1105}));
  EXPECT_EQ(fallback_screen_rect(1, 1), (PixelRect{0, 0, 0, 0}));
}

TEST(DeviceFrame, CompositingKeepsTheDeviceOnTop) {
  RgbaImage frame = filled_image(400, 600, kBezel);
  fill_rect(frame, {50, 50, 300, 500}, kGrey);
  fill_rect(frame, {180, 50, 40, 20}, kRed);  // a notch inside the screen
  RgbaImage shot = filled_image(100, 200, kShot);
  fill_rect(shot, {0, 180, 100, 20}, Rgba{0, 0, 0, 0});  // transparent bottom rows

  // The rectangle reaches one pixel into the bezel on every side.
  ASSERT_TRUE(composite_into_frame(frame, shot, {49, 49, 302, 502}).ok());
  EXPECT_EQ(pixel(frame, 200, 60), kRed);       // the notch stays
  EXPECT_EQ(pixel(frame, 49, 300), kBezel);     // bezel inside the rectangle stays
  EXPECT_EQ(pixel(frame, 100, 100), kShot);     // grey is replaced by the screenshot
  EXPECT_EQ(pixel(frame, 200, 540), kGrey);     // transparent screenshot: grey shows
  EXPECT_EQ(pixel(frame, 20, 20), kBezel);      // outside the rectangle: untouched

  // A grey pixel of the bezel inside the rectangle is replaced too.
  RgbaImage frame2 = filled_image(100, 100, kGrey);
  ASSERT_TRUE(composite_into_frame(frame2, shot, {0, 0, 100, 100}).ok());
  EXPECT_EQ(pixel(frame2, 0, 0), kShot);
  // An empty rectangle changes nothing.
  const RgbaImage before = frame2;
  ASSERT_TRUE(composite_into_frame(frame2, shot, {10, 10, 0, 5}).ok());
  EXPECT_TRUE(frame2 == before);
}

TEST(DeviceFrame, ComposeDetectsOrFallsBackAndExports) {
  test::TempDir dir;
  ExportPlan plan;
  plan.ios_dir = dir / "ios";
  plan.android_dir = dir / "android";
  plan.desktop_dir = dir / "desktop";
  plan.ios_targets = {false, true};
  plan.android_targets = {true};

  AiScreen s;
  s.language = "ar-SA";
  s.play_code = "ar";
  s.screen = 1;
  s.screenshot = filled_image(100, 200, kShot);

  // A phone on a dark background: its grey screen gets the screenshot.
  RgbaImage frame = filled_image(1024, 1536, kBezel);
  fill_rect(frame, {300, 200, 424, 1100}, kGrey);
  s.frame_bytes = *encode_png(frame);
  s.plan = plan;
  auto got = compose_ai_screen(s);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->entries.size(), 2u);
  EXPECT_EQ(got->entries[0].label, "iOS iPhone 6.7\" Display [ar-SA] #1");
  EXPECT_EQ(got->entries[1].path, dir / "android/ar/images/phoneScreenshots/01.png");
  ASSERT_TRUE(got->preview.has_value());
  EXPECT_TRUE(got->preview->ends_with("Display-01.png"));

  // The 1290 × 2796 iPhone file is the 1024 × 1536 frame scaled by 1.82 and cut
  // at x 287: the frame's centre is screenshot-green, its left edge dark.
  auto ios = decode_image(test::slurp(got->entries[0].path));
  ASSERT_TRUE(ios.ok());
  EXPECT_EQ(pixel(*ios, 645, 1398), kShot);
  EXPECT_EQ(pixel(*ios, 5, 1398), kBezel);

  // No grey at all: the screenshot covers the fallback rectangle in the middle
  // (frame x 230..792, y 215..1319).
  s.frame_bytes = *encode_png(filled_image(1024, 1536, kBezel));
  s.plan.android_targets = {};
  got = compose_ai_screen(s);
  ASSERT_TRUE(got.ok()) << got.error();
  ios = decode_image(test::slurp(got->entries[0].path));
  ASSERT_TRUE(ios.ok());
  EXPECT_EQ(pixel(*ios, 645, 1398), kShot);
  EXPECT_EQ(pixel(*ios, 645, 100), kBezel);
  EXPECT_EQ(pixel(*ios, 645, 2700), kBezel);
}

TEST(DeviceFrame, ComposeErrorTexts) {
  test::TempDir dir;
  AiScreen s;
  s.language = "de-DE";
  s.play_code = "de-DE";
  s.screen = 4;
  s.screenshot = filled_image(10, 10, kShot);
  s.frame_bytes = "<html>rate limited</html>";
  auto got = compose_ai_screen(s);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("[de-DE] Failed to decode frame 4: ")) << got.error();

  s.frame_bytes = *encode_png(filled_image(200, 300, kGrey));
  s.plan.ios_dir = dir / "ios-is-a-file";
  s.plan.ios_targets = {true};
  dir.write("ios-is-a-file", "x");
  got = compose_ai_screen(s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "Resize failed for [de-DE] screen 4: Failed to create locale dir: Not a directory");
}

}  // namespace
}  // namespace mq
