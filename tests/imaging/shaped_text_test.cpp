#include "src/imaging/shaped_text.h"

#include <gtest/gtest.h>

#include "imaging/image_fixtures.h"

namespace mq {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

TEST(ShapedText, ACharacterNoFontDrawsIsNamed) {
  // The private use area has no glyph in any font a system installs.
  EXPECT_EQ(undrawable_caption("zh-Hans", 2, "Hi \uE000 there", ""),
            "[zh-Hans] screen 2: no installed font can draw \u201c\uE000\u201d (U+E000) \u2014 install a "
            "font for it (e.g. fonts-noto-core)");
  // The title first, then the subtitle; five hex digits past the first plane.
  EXPECT_EQ(undrawable_caption("en-US", 1, "Fine", "\U000F0000"),
            "[en-US] screen 1: no installed font can draw \u201c\U000F0000\u201d (U+F0000) \u2014 install a "
            "font for it (e.g. fonts-noto-core)");
  EXPECT_EQ(first_undrawable("a\uE001\uE000"), U'\uE001');
}

TEST(ShapedText, WhatNeedsNoGlyphOrTheBuiltInFontHasIsDrawable) {
  // Spaces, line breaks, joiners and variation selectors draw nothing; Latin is
  // the built-in font's, with or without any installed font.
  for (std::string_view text : {"", "Plan your week", " \t\n", "a\u200Db\uFE0F", "Ünïcödé"}) {
    EXPECT_EQ(undrawable_caption("en-US", 1, text, text), std::nullopt) << text;
  }
}

TEST(ShapedText, MeasuredWidthIsTheDrawnWidth) {
  if (!installed_fonts_draw(U'中')) GTEST_SKIP() << "the fonts scripts/setup.sh installs are missing";
  const ShapedText text{"照片", "zh-Hans", 100.0f, 1000};
  const ShapedExtent extent = measure_shaped(text);
  EXPECT_EQ(extent.lines, 1u);
  // Two ideographs of a CJK font are two ems wide.
  EXPECT_NEAR(static_cast<double>(extent.width), 200.0, 2.0);
  EXPECT_GT(extent.baseline, 50);
  RgbaImage image = filled_image(1000, 300, kWhite);
  draw_shaped(image, kBlack, 0, 150, text);
  std::uint32_t left = 1000, right = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (test::pixel(image, x, y) != kWhite) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  // Centred in the wrap width: the ink within the measured width about 500.
  ASSERT_LT(left, right);
  EXPECT_GE(left, 500 - extent.width / 2);
  EXPECT_LE(right, 500 + extent.width / 2);
  // Nothing to draw, or drawn wholly outside: the image stays as it was.
  const RgbaImage before = filled_image(100, 100, kWhite);
  RgbaImage outside = before;
  draw_shaped(outside, kBlack, 5000, 5000, text);
  draw_shaped(outside, kBlack, 0, 50, {" ", "en-US", 40.0f, 100});
  EXPECT_TRUE(outside == before);
}

}  // namespace
}  // namespace mq
