/*
 * Works out by arithmetic where a centred, covering cut falls, maps it back onto source pixels and
 * resizes just those, so the full scaled image is never built. cover_crop rejects zero sides
 * first, because the geometry and the mapping back both divide by them.
 */
#include "src/imaging/cover_crop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mq {
namespace {

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  // std::round rounds halves away from zero.
  const double v = std::round(side * scale);
  // An extreme aspect ratio can pass 32 bits: 100000 × 1 covering 1 × 100000 scales the width to
  // 10^10. Converting such a double unclamped would be undefined behaviour.
  return static_cast<std::uint32_t>(
      std::clamp(v, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The source interval [first, first + count) that maps onto the scaled interval
// [from, from + length) when `side` source pixels become `scaled` pixels.
void source_interval(std::uint32_t side, std::uint32_t scaled, std::uint32_t from,
                     std::uint32_t length, std::uint32_t& first, std::uint32_t& count) {
  const double per_pixel = static_cast<double>(side) / scaled;
  const double lo = std::round(from * per_pixel);
  const double hi = std::round((static_cast<double>(from) + length) * per_pixel);
  // Stopping at side − 1 leaves room for one pixel, and the lower bound a + 1 below keeps the
  // interval from being empty when strong enlargement rounds both ends to the same value.
  const auto a = static_cast<std::uint32_t>(std::clamp(lo, 0.0, side - 1.0));
  const auto b = static_cast<std::uint32_t>(std::clamp(hi, a + 1.0, static_cast<double>(side)));
  first = a;
  count = b - a;
}

}  // namespace

CoverGeometry cover_geometry(std::uint32_t width, std::uint32_t height,
                             std::uint32_t target_width, std::uint32_t target_height) {
  // The larger ratio covers both axes. For 1000 × 2000 cut to 1320 × 2868 it is max(1.32, 1.434),
  // giving 1434 × 2868 with kept.x = (1434 − 1320) / 2 = 57.
  const double scale = std::max(static_cast<double>(target_width) / width,
                                static_cast<double>(target_height) / height);
  CoverGeometry g;
  g.scaled_width = scaled_side(width, scale);
  g.scaled_height = scaled_side(height, scale);
  g.kept.x = g.scaled_width > target_width ? (g.scaled_width - target_width) / 2 : 0;
  g.kept.y = g.scaled_height > target_height ? (g.scaled_height - target_height) / 2 : 0;
  g.kept.width = std::min(g.scaled_width - g.kept.x, target_width);
  g.kept.height = std::min(g.scaled_height - g.kept.y, target_height);
  return g;
}

PixelRect cover_source_rect(std::uint32_t width, std::uint32_t height,
                            const CoverGeometry& geometry) {
  PixelRect r;
  // In that example, 57 and 1377 divided by 1.434 round to 40 and 960, so 920 source columns
  // become 1320.
  source_interval(width, geometry.scaled_width, geometry.kept.x, geometry.kept.width, r.x,
                  r.width);
  source_interval(height, geometry.scaled_height, geometry.kept.y, geometry.kept.height, r.y,
                  r.height);
  return r;
}

Result<RgbaImage> cover_crop(const RgbaImage& image, std::uint32_t target_width,
                             std::uint32_t target_height) {
  if (image.empty()) return make_error("cannot crop an image without pixels");
  if (target_width == 0 || target_height == 0) {
    return make_error("cannot crop an image to no pixels");
  }
  const CoverGeometry g = cover_geometry(image.width, image.height, target_width, target_height);
  return resize_region_lanczos3(image, cover_source_rect(image.width, image.height, g),
                                g.kept.width, g.kept.height);
}

}  // namespace mq
