#include "src/imaging/caption_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include "imaging/image_fixtures.h"
#include "src/core/assets.h"

namespace mq {
namespace {

using test::pixel;

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

Font builtin_font() {
  auto font = Font::builtin();
  EXPECT_TRUE(font.ok()) << font.error();
  return std::move(font).value();
}

// The width by the layout rule, computed with FreeType directly: the sum of the
// unscaled advances × size / (ascent − descent), accumulated in single precision.
std::uint32_t advance_sum(std::string_view ascii, float size) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  const std::string_view bytes = asset("fonts/Roboto-Bold.ttf");
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &face),
            0);
  const float f = size / static_cast<float>(face->ascender - face->descender);
  float caret = 0.0f;
  for (char c : ascii) {
    FT_Fixed advance = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, static_cast<unsigned char>(c)), FT_LOAD_NO_SCALE,
                   &advance);
    caret += static_cast<float>(advance) * f;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return static_cast<std::uint32_t>(caret);
}

TEST(CaptionText, BuiltinFontIsRobotoBold) {
  const std::string_view bytes = asset("fonts/Roboto-Bold.ttf");
  ASSERT_GT(bytes.size(), 100000u);
  EXPECT_FALSE(asset("fonts/LICENSE-Roboto.txt").empty());
  EXPECT_TRUE(Font::builtin().ok());
  auto broken = Font::from_bytes("not a font");
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.error().empty());
}

TEST(CaptionText, WidthIsTheSumOfScaledAdvances) {
  Font font = builtin_font();
  for (std::string_view text : {"Hello, World", "AVATAR Wave", "iiii", "Track your habits"}) {
    for (float size : {120.0f, 60.0f, 13.5f}) {
      EXPECT_EQ(text_width({size, size}, font, text), advance_sum(text, size))
          << text << " @" << size;
    }
  }
  EXPECT_EQ(text_width({120, 120}, font, ""), 0u);
  // Spaces have no outline but do advance.
  EXPECT_EQ(text_width({120, 120}, font, "   "), advance_sum("   ", 120));
  EXPECT_GT(text_width({120, 120}, font, "   "), 0u);
  // The horizontal size alone sets the width.
  EXPECT_EQ(text_width({60, 120}, font, "Hello"), advance_sum("Hello", 60));
}

TEST(CaptionText, EmptyAndSpaceOnlyTextsDrawNothing) {
  Font font = builtin_font();
  const RgbaImage before = filled_image(200, 80, kBlack);
  for (std::string_view text : {"", " ", "     "}) {
    RgbaImage image = before;
    draw_text(image, kWhite, 5, 5, {60, 60}, font, text);
    EXPECT_TRUE(image == before) << '"' << text << '"';
  }
}

// The size is the full height from descender to ascender (not the em): a capital
// drawn at y = 0 sits on the baseline at ascent × size / (ascent − descent).
TEST(CaptionText, LineTopIsTheAscenderAndSizeIsAscentMinusDescent) {
  Font font = builtin_font();
  RgbaImage image = filled_image(300, 300, kBlack);
  draw_text(image, kWhite, 10, 0, {240, 240}, font, "H");
  // Roboto Bold: ascent 1900, descent −500; baseline at 1900 × 0.1 = 190, cap
  // height 1456 × 0.1 = 145.6, so the H fills rows 44 to 189.
  auto row_inked = [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (pixel(image, x, y).r > 0) return true;
    }
    return false;
  };
  EXPECT_FALSE(row_inked(43));
  EXPECT_TRUE(row_inked(45));
  EXPECT_TRUE(row_inked(189));
  EXPECT_FALSE(row_inked(190));
  // Fully covered pixels take the colour exactly.
  EXPECT_EQ(pixel(image, 10 + 24, 120), kWhite);
}

TEST(CaptionText, DrawingPastTheEdgesIsClipped) {
  Font font = builtin_font();
  const std::string_view text = "Clipped at both edges";
  // The same line drawn on a wide image and, shifted left by 150, on a narrow
  // one: the narrow image shows exactly the wide one's right part.
  RgbaImage wide = filled_image(400, 70, kBlack);
  RgbaImage narrow = filled_image(250, 70, kBlack);
  draw_text(wide, kWhite, 10, -5, {60, 60}, font, text);
  draw_text(narrow, kWhite, 10 - 150, -5, {60, 60}, font, text);
  for (std::uint32_t y = 0; y < 70; ++y) {
    for (std::uint32_t x = 0; x < 250; ++x) {
      ASSERT_EQ(pixel(narrow, x, y), pixel(wide, x + 150, y)) << x << "," << y;
    }
  }
  // Entirely outside: nothing changes and nothing breaks.
  RgbaImage small = filled_image(20, 20, kBlack);
  const RgbaImage untouched = small;
  draw_text(small, kWhite, -5000, 0, {60, 60}, font, text);
  draw_text(small, kWhite, 0, 500, {60, 60}, font, text);
  EXPECT_TRUE(small == untouched);
}

TEST(CaptionText, CoverageBlendsEveryChannelIncludingAlpha) {
  Font font = builtin_font();
  RgbaImage image = filled_image(120, 60, Rgba{0, 0, 0, 0});
  draw_text(image, Rgba{255, 128, 0, 255}, 0, 0, {50, 50}, font, "O");
  bool partial = false;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const std::uint8_t* p = &image.pixels[i];
    // colour × c + 0 × (1 − c) for each channel: alpha follows red.
    EXPECT_EQ(p[3], p[0]);
    EXPECT_EQ(p[2], 0);
    if (p[3] > 0 && p[3] < 255) partial = true;
  }
  EXPECT_TRUE(partial) << "anti-aliased edges";
}

TEST(CaptionText, UnknownCharactersAndControlsAreLaidOutLikeOthers) {
  Font font = builtin_font();
  // A character the font lacks becomes glyph 0 and still advances.
  const std::uint32_t with_missing = text_width({60, 60}, font, "A\xF0\x9F\x98\x80" "B");
  EXPECT_GT(with_missing, text_width({60, 60}, font, "AB"));
  // A line break is not a line break here.
  EXPECT_GE(text_width({60, 60}, font, "A\nB"), text_width({60, 60}, font, "AB"));
}

}  // namespace
}  // namespace mq
