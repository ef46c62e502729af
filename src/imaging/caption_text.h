// Caption text: measuring and drawing one line in a TrueType font, with FreeType
// parsing the font and rasterising its glyph outlines.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/imaging/image.h"

namespace mq {

// A font parsed from memory (face index 0). Owns its own FreeType instance, so
// fonts on different threads share nothing; one font is used by one thread.
class Font {
 public:
  // The bytes must stay alive as long as the font.
  static Result<Font> from_bytes(std::string_view bytes);
  // The built-in Roboto Bold.
  static Result<Font> builtin();

  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  struct Faces;

 private:
  explicit Font(std::unique_ptr<Faces> faces);
  friend struct FontAccess;
  std::unique_ptr<Faces> faces_;
};

// Unicode scalar values of UTF-8 text; invalid bytes read as U+FFFD.
std::vector<char32_t> code_points(std::string_view text);

// Whether the font maps `c` to a glyph of its own (not glyph 0).
bool has_glyph(Font& font, char32_t c);

// Pixel sizes: the font's full height from descender to ascender, so one font
// unit is size / (ascent − descent) pixels.
struct TextScale {
  float x = 0;
  float y = 0;
};

// The font's vertical measures at a size of that kind, in pixels: the em (the
// size other layout engines are given) and the ascender above the baseline.
struct FontScale {
  float em = 0;
  float ascent = 0;
};
FontScale font_scale(Font& font, float size);

// The width of one line in whole pixels (the sum of the scaled advances,
// truncated); 0 for an empty text.
std::uint32_t text_width(TextScale scale, Font& font, std::string_view text);

// Draws one line with its top-left corner at (x, y), the ascender line lying at y.
// Each channel, alpha included, blends as colour × coverage + old × (1 − coverage);
// what falls outside the image is clipped. Nothing wraps.
void draw_text(RgbaImage& image, Rgba colour, std::int32_t x, std::int32_t y, TextScale scale,
               Font& font, std::string_view text);

}  // namespace mq
