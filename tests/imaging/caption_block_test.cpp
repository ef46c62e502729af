/*
 * Checks how captions are fitted to an image 1290 pixels wide and then drawn. The first test only
 * asks which texts need shaping; the others give fit_caption a text, a language, a wanted size, a
 * line limit and the image width, and look at the lines and sizes it returns. Three of them go on
 * to draw_caption and examine the pixels. The two that draw Chinese and Arabic are skipped where
 * no installed font covers those scripts.
 */
#include "src/imaging/caption_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/image_fixtures.h"
#include "src/imaging/shaped_text.h"

namespace mq {
namespace {

using test::pixel;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr std::uint32_t kWidth = 1290;
// The width left between side margins of a twentieth each. The division is on integers: 1290 / 20
// gives 64, so the room is 1290 - 128 = 1162 pixels.
constexpr std::uint32_t kRoom = kWidth - 2 * (kWidth / 20);

Font builtin_font() {
  auto font = Font::builtin();
  EXPECT_TRUE(font.ok()) << font.error();
  return std::move(font).value();
}

// Tries one Chinese, one Arabic and one Devanagari character; a single one that cannot be drawn is
// enough to skip the shaped tests.
bool shaping_fonts_installed() {
  for (char32_t c : {U'中', U'م', U'न'}) {
    if (!installed_fonts_draw(c)) return false;
  }
  return true;
}

TEST(CaptionBlock, ShapingIsForWhatTheBuiltInFontCannotSetAlone) {
  Font font = builtin_font();
  struct Case {
    std::string_view text;
    bool shaped;
  };
  // Turkish, Cyrillic and Greek stay with the built-in font. The last three cases are mostly
  // Latin, yet a combining accent, an emoji or a zero-width joiner is enough to require shaping.
  for (const Case& c : {Case{"Plan your week", false}, Case{"Türkçe İş ığ", false}, Case{"Привет", false},
                        Case{"Ελληνικά", false}, Case{"照片", true}, Case{"صور", true}, Case{"שלום", true},
                        Case{"नमस्ते", true}, Case{"e\u0301", true}, Case{"A\U0001F600", true},
                        Case{"ab\u200Dc", true}}) {
    EXPECT_EQ(needs_shaping(font, c.text), c.shaped) << c.text;
  }
}

// The conservative rule: a caption the built-in font sets and that fits is drawn
// exactly as one line of it always was, centred by its width.
TEST(CaptionBlock, ALatinLineThatFitsKeepsItsPixels) {
  Font font = builtin_font();
  // The second caption has doubled and outer spaces. Splitting it into words and joining them
  // again would lose these, change the measured width and so move the text.
  for (std::string_view text : {"Plan your week", "  spaced  out  ", "Ünïcödé Latin"}) {
    auto fitted = fit_caption(font, {text, "en-US", 120.0f, 2, kWidth});
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    EXPECT_FALSE(fitted->shaped);
    EXPECT_EQ(fitted->lines, std::vector<std::string>{std::string(text)});
    EXPECT_EQ(fitted->size, 120.0f);
    EXPECT_EQ(fitted->extra_height, 0u);

    RgbaImage drawn = filled_image(kWidth, 400, kBlack);
    draw_caption(drawn, font, *fitted, 200, kWhite);
    RgbaImage expected = filled_image(kWidth, 400, kBlack);
    const std::uint32_t w = text_width({120, 120}, font, text);
    draw_text(expected, kWhite, static_cast<std::int32_t>((kWidth - w) / 2), 200, {120, 120}, font, text);
    EXPECT_TRUE(drawn == expected) << text;
  }
}

TEST(CaptionBlock, LongLatinWrapsFirstThenShrinks) {
  Font font = builtin_font();
  // Two lines at the full size.
  auto two = fit_caption(font, {"Track your habits and reach every goal", "en-US", 120.0f, 2, kWidth});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->size, 120.0f);
  ASSERT_EQ(two->lines.size(), 2u);
  EXPECT_EQ(two->lines[0] + " " + two->lines[1], "Track your habits and reach every goal");
  // Counts only what lies beyond the first line: one more line at size 120 adds 120.
  EXPECT_EQ(two->extra_height, 120u);

  // Too long for two lines: smaller, still two lines at most, every word kept.
  const std::string long_title =
      "Plan every week ahead with simple lists, gentle reminders and a calendar that keeps up";
  auto shrunk = fit_caption(font, {long_title, "en-US", 120.0f, 2, kWidth});
  ASSERT_TRUE(shrunk.ok());
  EXPECT_LT(shrunk->size, 120.0f);
  // 30 is a quarter of the wanted 120, the smallest size the fitting may go down to.
  EXPECT_GE(shrunk->size, 30.0f);
  ASSERT_LE(shrunk->lines.size(), 2u);
  std::string joined;
  for (const std::string& line : shrunk->lines) {
    EXPECT_LE(text_width({shrunk->size, shrunk->size}, font, line), kRoom) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  // Joining the lines with single spaces restores the title only if no word was dropped, split or
  // moved.
  EXPECT_EQ(joined, long_title);
  // The size is rounded before it is multiplied: two lines at 87.6 would give 88 × 1 = 88, and a
  // single line gives 0.
  EXPECT_EQ(shrunk->extra_height,
            static_cast<std::uint32_t>(std::lround(shrunk->size)) * (shrunk->lines.size() - 1));

  // One word wider than the room: one line, shrunk until it fits.
  auto word = fit_caption(font, {std::string(40, 'W'), "en-US", 120.0f, 2, kWidth});
  ASSERT_TRUE(word.ok());
  ASSERT_EQ(word->lines.size(), 1u);
  EXPECT_LE(text_width({word->size, word->size}, font, word->lines[0]), kRoom);

  // Nothing at all: no line.
  auto empty = fit_caption(font, {"", "en-US", 120.0f, 2, kWidth});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->line_count, 0u);
}

TEST(CaptionBlock, WhatNeverFitsFailsInsteadOfBeingCut) {
  Font font = builtin_font();
  // Makes 2800 characters. At a quarter of 60, size 15, three lines would each have to hold over
  // 900 of them in 1162 pixels.
  std::string endless;
  for (int i = 0; i < 200; ++i) endless += "endless words ";
  auto got = fit_caption(font, {endless, "en-US", 60.0f, 3, kWidth});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "does not fit the image even at a quarter of its size");
}

TEST(CaptionBlock, ShapedCaptionsWrapBetweenCharactersAndStayInside) {
  if (!shaping_fonts_installed()) GTEST_SKIP() << "the fonts scripts/setup.sh installs are missing";
  Font font = builtin_font();
  const std::string chinese = "整理你的照片并与家人朋友分享每一个美好的瞬间和珍贵的回忆";
  auto fitted = fit_caption(font, {chinese, "zh-Hans", 120.0f, 2, kWidth});
  ASSERT_TRUE(fitted.ok()) << fitted.error();
  EXPECT_TRUE(fitted->shaped);
  EXPECT_EQ(fitted->line_count, 2u);
  EXPECT_GT(fitted->extra_height, 60u);

  RgbaImage canvas = filled_image(kWidth, 700, kWhite);
  draw_caption(canvas, font, *fitted, 200, kBlack);
  // Bounding box of all ink. The starting values are reversed, so a canvas left blank keeps left
  // above right and fails the assertion below.
  std::uint32_t left = kWidth, right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (pixel(canvas, x, y) != kWhite) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_LT(left, right);
  // Eight pixels of slack on each margin let ink reach slightly past the measured room: from 64 -
  // 8 = 56 up to 1290 - 64 + 8 = 1234.
  EXPECT_GE(left, kWidth / 20 - 8);
  EXPECT_LE(right, kWidth - kWidth / 20 + 8);
  EXPECT_NEAR(static_cast<int>(left), static_cast<int>(kWidth - 1 - right), 12);  // centred
  EXPECT_GT(bottom, 200u + 120u);  // a second line below the first
}

// Joined Arabic is one stroke per word; letters set apart would be one each.
TEST(CaptionBlock, ArabicLettersAreJoined) {
  if (!shaping_fonts_installed()) GTEST_SKIP() << "the fonts scripts/setup.sh installs are missing";
  Font font = builtin_font();
  // Two words of letters without dots, each joined to the next.
  auto fitted = fit_caption(font, {"محمد سلم", "ar-SA", 120.0f, 2, kWidth});
  ASSERT_TRUE(fitted.ok());
  RgbaImage canvas = filled_image(kWidth, 500, kWhite);
  draw_caption(canvas, font, *fitted, 100, kBlack);
  // Connected dark regions, four-neighbour.
  std::vector<bool> seen(std::size_t{canvas.width} * canvas.height, false);
  // Black on white makes the red channel enough. Faint edge pixels count as background, so they
  // cannot bridge two strokes.
  auto dark = [&](std::uint32_t x, std::uint32_t y) { return pixel(canvas, x, y).r < 128; };
  int regions = 0;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      if (!dark(x, y) || seen[std::size_t{y} * canvas.width + x]) continue;
      ++regions;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{x, y}};
      // A pixel is marked when it is pushed, not when it is popped, so it enters the stack only
      // once.
      seen[std::size_t{y} * canvas.width + x] = true;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        // Signed coordinates let the left neighbour of column 0 become -1, which the bounds check
        // rejects, instead of wrapping round to a huge unsigned value.
        const std::int64_t ix = cx, iy = cy;
        const std::pair<std::int64_t, std::int64_t> around[] = {{ix + 1, iy}, {ix - 1, iy}, {ix, iy + 1}, {ix, iy - 1}};
        for (auto [nx, ny] : around) {
          if (nx < 0 || ny < 0 || nx >= canvas.width || ny >= canvas.height) continue;
          const auto ux = static_cast<std::uint32_t>(nx), uy = static_cast<std::uint32_t>(ny);
          if (seen[std::size_t{uy} * canvas.width + ux] || !dark(ux, uy)) continue;
          seen[std::size_t{uy} * canvas.width + ux] = true;
          stack.push_back({ux, uy});
        }
      }
    }
  }
  // The words have four and three letters, and each word joins into one stroke, which makes two
  // regions. One extra is tolerated.
  EXPECT_GE(regions, 2);
  EXPECT_LE(regions, 3) << "seven letters set apart would make seven";
}

}  // namespace
}  // namespace mq
