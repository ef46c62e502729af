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

// Resamples the rows of an interleaved `channels`-byte image from `width` to
// `target_width` samples each.
std::vector<std::uint8_t> resample_rows(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, int channels,
                                        std::uint32_t target_width);

// Resamples the columns from `height` to `target_height` samples.
std::vector<std::uint8_t> resample_columns(const std::uint8_t* pixels, std::uint32_t width,
                                           std::uint32_t height, int channels,
                                           std::uint32_t target_height);

// Both axes, rows first, keeping the intermediate in single precision so the
// result is rounded once.
std::vector<std::uint8_t> resample(const std::uint8_t* pixels, std::uint32_t width,
                                   std::uint32_t height, int channels,
                                   std::uint32_t target_width, std::uint32_t target_height);

}  // namespace mq::lanczos
