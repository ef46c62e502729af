// Lanczos3 reduction (shrinking) of one axis, made the way libvips' reduceh and
// reducev make it for 8-bit pixels: the same coefficient tables, fixed-point
// sums, sample positions and edge rule, so that every pixel comes out as the
// library's did. Written here so that a cut reads the source in place and runs
// in vector registers instead of through the library's region pipeline.
#pragma once

#include <cstdint>

#include "src/imaging/lanczos.h"

namespace mq::lanczos {

// The number of samples a side of `side` keeps when shrunk by `factor` (≥ 1):
// rounded to the nearest.
std::uint32_t reduced_side(std::uint32_t side, double factor);

// Shrinks each row of `in` by `factor` (> 1), writing reduced_side(width) ×
// height packed pixels to `out`.
void reduce_rows(const Block& in, double factor, std::uint8_t* out);

// Shrinks each column of `in` by `factor` (> 1), writing width ×
// reduced_side(height) packed pixels to `out`.
void reduce_columns(const Block& in, double factor, std::uint8_t* out);

}  // namespace mq::lanczos
