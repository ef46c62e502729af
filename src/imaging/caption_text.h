// Caption text: measuring and drawing one line in a TrueType font, with FreeType
// parsing the font and rasterising its glyph outlines.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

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

// Pixel sizes: the font's full height from descender to ascender, so one font
// unit is size / (ascent − descent) pixels.
struct TextScale {
  float x = 0;
  float y = 0;
};

// The width of one line in whole pixels (the sum of the scaled advances,
// truncated); 0 for an empty text.
std::uint32_t text_width(TextScale scale, Font& font, std::string_view text);

// Draws one line with its top-left corner at (x, y), the ascender line lying at y.
// Each channel, alpha included, blends as colour × coverage + old × (1 − coverage);
// what falls outside the image is clipped. Nothing wraps.
void draw_text(RgbaImage& image, Rgba colour, std::int32_t x, std::int32_t y, TextScale scale,
               Font& font, std::string_view text);

}  // namespace mq
