// One caption of a store screenshot (the title or the subtitle) fitted to the
// canvas: on one line when it fits, else wrapped into a few lines and, when they
// are still too many or too wide, shrunk in steps. Text the built-in font covers
// and that needs no shaping is set in it as before; any other text is shaped
// (see shaped_text.h). Measuring and drawing use one layout, so the width used
// to centre a line is the width drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/imaging/caption_text.h"
#include "src/imaging/image.h"

namespace mq {

// What a caption is and where it may go.
struct CaptionSpec {
  std::string_view text;
  std::string_view language;  // the store language, for the fonts of its script
  float size = 0;             // full line height in pixels, as the built-in font's sizes
  std::uint32_t max_lines = 1;
  std::uint32_t width = 0;    // the canvas width; the caption keeps clear of its side margins
};

// The side margin a caption keeps clear of on a canvas of that width.
std::uint32_t caption_margin(std::uint32_t canvas_width);

// Whether the text needs shaping: a character the font lacks, a combining mark,
// a joiner, or a right-to-left or other complex script.
bool needs_shaping(Font& font, std::string_view text);

// A caption laid out: the size it got, its lines, and how far it reaches below
// the one line at its full size that the screen's layout leaves room for.
struct FittedCaption {
  bool shaped = false;
  float size = 0;
  std::vector<std::string> lines;  // the built-in font's lines; a shaped caption wraps itself
  std::string text;                // the shaped caption's text
  std::string language;
  std::uint32_t width = 0;         // the canvas width
  std::uint32_t line_count = 0;
  std::uint32_t extra_height = 0;  // the height of the lines after the first
};

// Fits the caption; fails when it does not fit even at the smallest size tried.
// An empty text fits as no line at all.
Result<FittedCaption> fit_caption(Font& font, const CaptionSpec& spec);

// Draws a fitted caption, its first line's top (the ascender line) at `top`,
// each line centred on the canvas.
void draw_caption(RgbaImage& canvas, Font& font, const FittedCaption& caption, std::int32_t top,
                  Rgba colour);

}  // namespace mq
