// Caption text the built-in font cannot set alone: characters it lacks, scripts
// that need shaping or run right to left. Pango lays such text out (shaping,
// bidi, line breaking) in bold system fonts that fontconfig finds for the
// characters and the language, with Roboto Bold first; cairo draws it, colour
// emoji included. The installed fonts are read once, on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/imaging/image.h"

namespace mq {

// Whether the built-in font or some installed font has a glyph for `c`. White
// space, controls and invisible format characters (joiners, variation
// selectors) need none and count as drawable.
bool installed_fonts_draw(char32_t c);

// The first character of `text` that no font can draw.
std::optional<char32_t> first_undrawable(std::string_view text);

// "[{language}] screen {screen}: no installed font can draw “{c}” (U+{hex}) — …"
// for the first character of the title, then of the subtitle, that no font can
// draw; nothing when every one can.
std::optional<std::string> undrawable_caption(std::string_view language, std::uint32_t screen,
                                              std::string_view title, std::string_view subtitle);

// One caption laid out with shaping: its text, the store language it is in (for
// the fonts of that language), the em size in pixels and the width its lines
// wrap at (at word boundaries, or between characters in scripts without spaces).
struct ShapedText {
  std::string_view text;
  std::string_view language;
  float em = 0;
  std::uint32_t wrap_width = 0;
};

// The laid-out block: its line count, the widest line's width, the height of
// all lines, and the first baseline below the block's top, in pixels.
struct ShapedExtent {
  std::uint32_t lines = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t baseline = 0;
};

ShapedExtent measure_shaped(const ShapedText& text);

// Draws the text as measure_shaped laid it out: each line centred in the wrap
// width that starts at `left`, the first baseline at `baseline`. Blends as the
// built-in font's drawing does (colour × coverage + old × (1 − coverage)); an
// emoji keeps its own colours. What falls outside the image is clipped.
void draw_shaped(RgbaImage& image, Rgba colour, std::int32_t left, std::int32_t baseline,
                 const ShapedText& text);

}  // namespace mq
