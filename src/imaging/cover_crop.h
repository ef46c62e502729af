// Fitting an image to a store size: scaled to cover the target, centred, cut.
#pragma once

#include <cstdint>

#include "src/core/result.h"
#include "src/imaging/image.h"

namespace mq {

// Where the cut lies: the image scaled by the covering factor to
// scaled_width × scaled_height, and the rectangle of that scaled image that is
// kept (its size is the target's, less where the scaled side is shorter).
struct CoverGeometry {
  std::uint32_t scaled_width = 0;
  std::uint32_t scaled_height = 0;
  PixelRect kept;
  friend bool operator==(const CoverGeometry&, const CoverGeometry&) = default;
};

// The geometry for an image of width × height cut to target_width × target_height;
// all four must be at least 1.
CoverGeometry cover_geometry(std::uint32_t width, std::uint32_t height,
                             std::uint32_t target_width, std::uint32_t target_height);

// The part of the source image that becomes the kept rectangle.
PixelRect cover_source_rect(std::uint32_t width, std::uint32_t height,
                            const CoverGeometry& geometry);

// The image scaled with Lanczos3 to cover target_width × target_height and cut
// to it, centred (one pixel more off the right or bottom when the excess is odd).
// The kept part is cut from the source first and only it is resized, so an
// extreme aspect ratio costs no more memory than the result. An empty image or
// target is an error.
Result<RgbaImage> cover_crop(const RgbaImage& image, std::uint32_t target_width,
                             std::uint32_t target_height);

}  // namespace mq
