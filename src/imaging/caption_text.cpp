/*
 * Decodes a line of text, places its glyphs by their FreeType outlines, and either measures the
 * line or blends it into an image. text_width and draw_text run the same layout, the first with a
 * callback that does nothing, so both place glyphs alike. Sizes are heights from ascender to
 * descender, which layout turns into pixels per font unit. The face holds the glyph last loaded,
 * so one Font must not be used from two threads at once.
 */
#include "src/imaging/caption_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/core/assets.h"

namespace mq {

// Owns both handles. The face goes first, since closing the library frees its faces too; the null
// tests cover a from_bytes that failed half way.
struct Font::Faces {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Faces() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

struct FontAccess {
  static Font::Faces& faces(Font& font) { return *font.faces_; }
};

namespace {

constexpr std::string_view kBuiltinFont = "fonts/Roboto-Bold.ttf";

std::string freetype_error(FT_Error error) {
  if (const char* text = FT_Error_String(error)) return text;
  return fmt::format("FreeType error {}", error);
}

}  // namespace

std::vector<char32_t> code_points(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // The lead byte tells the length, and utf8_lossy has made the text valid, so the bytes after
    // it are there. C3 A9 gives 3 and 0x29, joined as 3 * 64 + 41 = 233 (U+00E9).
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

namespace {

// One glyph placed on the line: its outline in font units and where its origin
// lies in pixels.
struct Placed {
  // Points into the face's glyph slot, which the next FT_Load_Glyph overwrites, so it holds only
  // during the callback.
  const FT_Outline* outline;
  float x;
  float y;
};

// Lays the line out glyph by glyph and calls `on_glyph` for each glyph that has an
// outline; returns the caret's end position. Kerning comes from the legacy table
// only, looked up (current, previous outlined glyph) and added after the current
// glyph is placed.
template <typename OnGlyph>
float layout(TextScale scale, Font::Faces& f, std::string_view text, OnGlyph&& on_glyph) {
  FT_Face face = f.face;
  // The scale covers this height, not the em: an ascender of 1900 and a descender of -500 make
  // 2400 units, so a scale of 48 gives 0.02 pixels a unit and a baseline 38 below the top.
  const float units = static_cast<float>(face->ascender - face->descender);
  const float fx = scale.x / units;
  const float fy = scale.y / units;
  const float baseline = static_cast<float>(face->ascender) * fy;
  const bool has_kerning = FT_HAS_KERNING(face);
  float caret = 0.0f;
  std::optional<FT_UInt> previous;
  for (char32_t cp : code_points(text)) {
    const FT_UInt id = FT_Get_Char_Index(face, cp);
    const float x = caret;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, id, FT_LOAD_NO_SCALE, &advance) == 0) {
      caret += static_cast<float>(advance) * fx;
    }
    // The advance is already added, so a space, which has no outline, still moves the caret though
    // it is skipped here.
    if (FT_Load_Glyph(face, id, FT_LOAD_NO_SCALE) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0 ||
        slot->outline.n_points <= 0) {
      continue;
    }
    if (previous && has_kerning) {
      FT_Vector kern{};
      if (FT_Get_Kerning(face, id, *previous, FT_KERNING_UNSCALED, &kern) == 0) {
        caret += static_cast<float>(kern.x) * fx;
      }
    }
    previous = id;
    on_glyph(Placed{&slot->outline, x, baseline}, fx, fy);
  }
  return caret;
}

// Rasterises one placed glyph and blends its coverage into the image.
void draw_glyph(FT_Library library, const Placed& g, float fx, float fy, RgbaImage& image,
                Rgba colour, std::int32_t x, std::int32_t y) {
  // The control box may be larger than the shape but does not cut it. Font y runs up and image y
  // down, so yMax gives the top: 29 pixels above a baseline of 38 is 9.
  FT_BBox box{};
  FT_Outline_Get_CBox(g.outline, &box);
  const double min_x = std::floor(g.x + box.xMin * static_cast<double>(fx));
  const double max_x = std::ceil(g.x + box.xMax * static_cast<double>(fx));
  const double min_y = std::floor(g.y - box.yMax * static_cast<double>(fy));
  const double max_y = std::ceil(g.y - box.yMin * static_cast<double>(fy));
  const double w = max_x - min_x;
  const double h = max_y - min_y;
  // An empty box has nothing to draw, and the upper limit keeps the casts to unsigned in range.
  if (w <= 0 || h <= 0 || w > 1e5 || h > 1e5) return;

  // The outline in the raster's own space: origin at its bottom-left corner,
  // y up, in 26.6 fixed point.
  std::vector<FT_Vector> points(static_cast<std::size_t>(g.outline->n_points));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FT_Vector& p = g.outline->points[i];
    points[i].x = std::lround((g.x - min_x + p.x * static_cast<double>(fx)) * 64.0);
    points[i].y = std::lround((max_y - g.y + p.y * static_cast<double>(fy)) * 64.0);
  }
  // A shallow copy: contours and tags stay the slot's and only the points are replaced, so the
  // loaded glyph is left unchanged.
  FT_Outline placed = *g.outline;
  placed.points = points.data();

  const auto width = static_cast<unsigned>(w);
  const auto rows = static_cast<unsigned>(h);
  std::vector<unsigned char> coverage(std::size_t{width} * rows);
  FT_Bitmap bitmap{};
  bitmap.rows = rows;
  bitmap.width = width;
  // A positive pitch puts the top row first, the order in which the blend loop reads them.
  bitmap.pitch = static_cast<int>(width);
  bitmap.buffer = coverage.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(library, &placed, &bitmap) != 0) return;

  const float rgba[4] = {static_cast<float>(colour.r), static_cast<float>(colour.g),
                         static_cast<float>(colour.b), static_cast<float>(colour.a)};
  const std::int64_t left = std::int64_t{x} + static_cast<std::int64_t>(min_x);
  const std::int64_t top = std::int64_t{y} + static_cast<std::int64_t>(min_y);
  for (unsigned gy = 0; gy < rows; ++gy) {
    const std::int64_t py = top + gy;
    if (py < 0 || py >= image.height) continue;
    for (unsigned gx = 0; gx < width; ++gx) {
      const std::int64_t px = left + gx;
      if (px < 0 || px >= image.width) continue;
      const unsigned char v = coverage[std::size_t{gy} * width + gx];
      if (v == 0) continue;  // a zero coverage leaves every channel as it is
      const float c = std::min(v / 255.0f, 1.0f);
      std::uint8_t* pixel =
          image.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
      for (int ch = 0; ch < 4; ++ch) {
        // Alpha is mixed like the colours rather than weighting them: at full coverage the pixel
        // takes the colour's four values, and at 40 percent a 200 over 100 gives about 140.
        const float blended = rgba[ch] * c + pixel[ch] * (1.0f - c);
        pixel[ch] = static_cast<std::uint8_t>(std::clamp(blended, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace

// These members are defined below Faces because destroying it through its pointer needs the
// complete type.
Font::Font(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

Result<Font> Font::from_bytes(std::string_view bytes) {
  auto faces = std::make_unique<Faces>();
  if (FT_Error e = FT_Init_FreeType(&faces->library)) return make_error(freetype_error(e));
  if (bytes.empty()) return make_error("the font data is empty");
  // FreeType reads from these bytes without copying them, so they must outlive the Font.
  if (FT_Error e = FT_New_Memory_Face(faces->library,
                                      reinterpret_cast<const FT_Byte*>(bytes.data()),
                                      static_cast<FT_Long>(bytes.size()), 0, &faces->face)) {
    return make_error(freetype_error(e));
  }
  // layout and font_scale divide by this height, so zero or less is refused.
  if (!FT_IS_SCALABLE(faces->face) || faces->face->ascender - faces->face->descender <= 0) {
    return make_error("the font has no scalable outlines");
  }
  return Font(std::move(faces));
}

Result<Font> Font::builtin() { return from_bytes(asset(kBuiltinFont)); }

bool has_glyph(Font& font, char32_t c) { return FT_Get_Char_Index(FontAccess::faces(font).face, c) != 0; }

FontScale font_scale(Font& font, float size) {
  const FT_Face face = FontAccess::faces(font).face;
  const float units = static_cast<float>(face->ascender - face->descender);
  return {size * static_cast<float>(face->units_per_EM) / units,
          size * static_cast<float>(face->ascender) / units};
}

std::uint32_t text_width(TextScale scale, Font& font, std::string_view text) {
  const float caret = layout(scale, FontAccess::faces(font), text, [](const Placed&, float, float) {});
  if (!(caret > 0.0f)) return 0;
  // This float constant rounds to 2^32, so whatever passes fits the cast, which drops the
  // fraction: 612.8 gives 612.
  if (caret >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(caret);
}

// x and y are the line's top left corner: layout starts the caret at 0 and adds the baseline, and
// draw_glyph adds x and y and clips to the image.
void draw_text(RgbaImage& image, Rgba colour, std::int32_t x, std::int32_t y, TextScale scale,
               Font& font, std::string_view text) {
  Font::Faces& faces = FontAccess::faces(font);
  layout(scale, faces, text, [&](const Placed& g, float fx, float fy) {
    draw_glyph(faces.library, g, fx, fy, image, colour, x, y);
  });
}

}  // namespace mq
