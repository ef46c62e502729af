// The program's one image layer: 8-bit RGBA and RGB pixel buffers, decoding from
// memory, exact-size Lanczos3 resizing, cropping, alpha overlay and PNG encoding.
// Decoding, encoding and shrinking run on libvips; the per-pixel rules are plain
// loops over the buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/imaging/colour.h"

namespace mq {

// An 8-bit image of `Channels` bytes a pixel (4: RGBA, 3: RGB), rows from the top,
// no padding between rows.
template <int Channels>
struct PixelImage {
  static constexpr int kChannels = Channels;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  PixelImage() = default;
  PixelImage(std::uint32_t w, std::uint32_t h)
      : width(w), height(h), pixels(std::size_t{w} * h * Channels) {}

  bool empty() const { return width == 0 || height == 0; }
  std::size_t stride() const { return std::size_t{width} * Channels; }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
    return pixels.data() + y * stride() + std::size_t{x} * Channels;
  }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + y * stride() + std::size_t{x} * Channels;
  }

  friend bool operator==(const PixelImage&, const PixelImage&) = default;
};

using RgbaImage = PixelImage<4>;
using RgbImage = PixelImage<3>;

// A rectangle of pixels, x and y its top-left corner.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// An image of the given size with every pixel set to `colour`.
RgbaImage filled_image(std::uint32_t width, std::uint32_t height, Rgba colour);

// The largest image decoded: 50 megapixels, and no side over 16,384 pixels. A small
// file can name a huge picture, so the size is checked from the header first.
inline constexpr std::uint64_t kMaxDecodedPixels = 50'000'000;
inline constexpr std::uint32_t kMaxDecodedSide = 16'384;

// Fails with "{shown} is {w}×{h} pixels; at most 50 megapixels" for a size past
// those bounds.
Status check_decoded_size(std::uint32_t width, std::uint32_t height, std::string_view shown);

// Decodes an encoded image (PNG, JPEG or another format libvips knows, recognised
// from the content) and converts it to 8-bit sRGB with alpha (opaque when the
// file has none). The size its header gives passes check_decoded_size before any
// pixel is decoded, `shown` naming the image in that error. Other errors are the
// decoder's text.
Result<RgbaImage> decode_image(std::string_view bytes, std::string_view shown = "The image");

// The image resized to exactly width × height with the Lanczos3 filter, each axis
// scaled on its own (the aspect is not kept). Fails for an empty image or size.
Result<RgbaImage> resize_lanczos3(const RgbaImage& image, std::uint32_t width,
                                  std::uint32_t height);

// The same for one rectangle of the image, which must lie inside it; the rest of
// the image is never read, so a small part of a large image costs little.
Result<RgbaImage> resize_region_lanczos3(const RgbaImage& image, PixelRect region,
                                         std::uint32_t width, std::uint32_t height);

// A copy of the rectangle, clipped to the image.
RgbaImage crop(const RgbaImage& image, PixelRect rect);

// Blends `top` over `bottom` by top's alpha with its top-left corner at (x, y),
// which may be negative or beyond the edges; what falls outside `bottom` is clipped.
void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y);

// PNG files in memory, with the encoder's default settings.
Result<std::string> encode_png(const RgbaImage& image);
Result<std::string> encode_png(const RgbImage& image);

}  // namespace mq
