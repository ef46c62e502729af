/*
 * Fits a caption by trying sizes from the wanted one downwards until its lines are few and narrow
 * enough, then draws that result. needs_shaping picks the path: shaped text is wrapped and
 * measured by measure_shaped, other text is wrapped here and measured with text_width.
 * FittedCaption carries the choice, size and lines to draw_caption, which must get the same font,
 * or the drawing departs from what was measured.
 */
#include "src/imaging/caption_block.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/imaging/shaped_text.h"

namespace mq {
namespace {

// Each step shrinks the size by a tenth; below a quarter of the size the caption
// would no longer read as one, and fitting fails instead.
constexpr float kShrinkStep = 0.9f;
constexpr float kSmallestShare = 0.25f;

// Positions are worked out in 64 bits and clamped here, so one out of range stays far off instead
// of wrapping back onto the canvas.
std::int32_t to_int32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The words of a line of the built-in font, split at spaces.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // With no further space, find gives npos and min makes it the text's end. Spaces in a row give
    // empty pieces, which are dropped.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Greedy wrapping: each line takes as many words as fit the width; a word wider
// than the width stands on a line of its own.
std::vector<std::string> wrap_words(Font& font, float size, std::string_view text, std::uint32_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : words_of(text)) {
    if (line.empty()) {
      line = word;
      continue;
    }
    std::string longer = line + ' ' + std::string(word);
    if (text_width({size, size}, font, longer) <= width) {
      line = std::move(longer);
    } else {
      lines.push_back(std::move(line));
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool all_fit(Font& font, float size, const std::vector<std::string>& lines, std::uint32_t width) {
  return std::all_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return text_width({size, size}, font, l) <= width; });
}

}  // namespace

std::uint32_t caption_margin(std::uint32_t canvas_width) { return canvas_width / 20; }

// One such character sends the whole caption to shaping. "e" followed by U+0301 is shaped for its
// combining mark, while the single U+00E9 is not if the font has its glyph.
bool needs_shaping(Font& font, std::string_view text) {
  for (char32_t c : code_points(text)) {
    if (c == ' ') continue;
    const auto u = static_cast<UChar32>(c);
    const auto direction = u_charDirection(u);
    const auto type = u_charType(u);
    if (!has_glyph(font, c) || direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
        c == 0x200C || c == 0x200D) {
      return true;
    }
  }
  return false;
}

Result<FittedCaption> fit_caption(Font& font, const CaptionSpec& spec) {
  FittedCaption fitted;
  fitted.size = spec.size;
  fitted.width = spec.width;
  if (spec.text.empty()) return fitted;
  const std::uint32_t room = spec.width - std::min(spec.width, 2 * caption_margin(spec.width));
  fitted.shaped = needs_shaping(font, spec.text);
  if (fitted.shaped) {
    fitted.text = spec.text;
    fitted.language = spec.language;
  }
  // A size of 100 goes 100, 90, 81 and on to about 25.4, fourteen sizes in all; the next, about
  // 22.9, is below the quarter.
  for (float size = spec.size; size >= spec.size * kSmallestShare; size *= kShrinkStep) {
    fitted.size = size;
    if (fitted.shaped) {
      const ShapedExtent extent =
          measure_shaped({fitted.text, fitted.language, font_scale(font, size).em, room});
      if (extent.lines == 0 || extent.lines > spec.max_lines || extent.width > room) continue;
      fitted.line_count = extent.lines;
      // The first line's share is taken off: 120 pixels over 3 lines give 80. The test above has
      // ruled out a division by zero.
      fitted.extra_height = extent.height - extent.height / extent.lines;
      return fitted;
    }
    // A line that fits stays as it was typed, spaces and all.
    if (text_width({size, size}, font, spec.text) <= room) {
      fitted.lines = {std::string(spec.text)};
    } else {
      fitted.lines = wrap_words(font, size, spec.text, room);
      // wrap_words lets a word that is too wide stand alone, so all_fit is what rejects it and
      // brings on the next size.
      if (fitted.lines.size() > spec.max_lines || !all_fit(font, size, fitted.lines, room)) continue;
    }
    fitted.line_count = static_cast<std::uint32_t>(fitted.lines.size());
    // draw_caption steps by the same rounded size. A text of spaces wider than the room wraps to
    // no line, and the max then keeps the unsigned 0 - 1 from wrapping round.
    fitted.extra_height =
        static_cast<std::uint32_t>(std::lround(size)) * (std::max(fitted.line_count, 1u) - 1);
    return fitted;
  }
  return make_error("does not fit the image even at a quarter of its size");
}

void draw_caption(RgbaImage& canvas, Font& font, const FittedCaption& caption, std::int32_t top,
                  Rgba colour) {
  const float size = caption.size;
  if (caption.shaped) {
    const std::uint32_t margin = caption_margin(caption.width);
    // The room must match the one in fit_caption, or the text would wrap differently from how it
    // was measured.
    const std::uint32_t room = caption.width - std::min(caption.width, 2 * margin);
    const std::int64_t baseline = std::int64_t{top} + std::lround(font_scale(font, size).ascent);
    draw_shaped(canvas, colour, to_int32(margin), to_int32(baseline),
                {caption.text, caption.language, font_scale(font, size).em, room});
    return;
  }
  const std::int64_t step = std::lround(size);
  for (std::size_t i = 0; i < caption.lines.size(); ++i) {
    const std::string& line = caption.lines[i];
    const std::uint32_t w = text_width({size, size}, font, line);
    // Signed 64-bit values let a line wider than the canvas start left of it: 1080 and 1100 give
    // -10.
    const std::int64_t x = (static_cast<std::int64_t>(canvas.width) - std::int64_t{w}) / 2;
    draw_text(canvas, colour, to_int32(x), to_int32(top + step * static_cast<std::int64_t>(i)),
              {size, size}, font, line);
  }
}

}  // namespace mq
