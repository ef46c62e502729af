// Separable Lanczos3 resampling on pixel buffers, one axis at a time. The image
// layer uses it for the axes that grow: libvips' own Lanczos3 (reduce) only
// shrinks, and its resize enlarges with a bicubic interpolator instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mq::lanczos {

// The filter taps of one axis: output position i reads `count[i]` source samples
// starting at `first[i]`, weighted by `weights[offset[i] ...]` (normalised to sum 1).
struct AxisTaps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
};

// Taps for resampling `source` samples to `target` samples with pixel centres
// aligned (source coordinate = (i + 0.5) × source / target − 0.5); the support
// widens by the shrink factor when shrinking. Both sizes must be at least 1.
AxisTaps taps(std::uint32_t source, std::uint32_t target);

// Interleaved 8-bit pixels read in place: `stride` bytes from one row to the
// next, so a rectangle of a larger image needs no copy.
struct Block {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  int channels = 4;
};

// The functions below write a packed result (rows of target width × channels
// bytes, no padding) to `out`, which must hold it.

// Resamples each row from `width` to `target_width` samples.
void resample_rows(const Block& in, std::uint32_t target_width, std::uint8_t* out);

// Resamples each column from `height` to `target_height` samples.
void resample_columns(const Block& in, std::uint32_t target_height, std::uint8_t* out);

// Both axes, rows first, keeping the intermediate in single precision so the
// result is rounded once. The intermediate is made a band of rows at a time,
// each source row once, so its memory stays small whatever the image size.
void resample(const Block& in, std::uint32_t target_width, std::uint32_t target_height,
              std::uint8_t* out);

}  // namespace mq::lanczos
