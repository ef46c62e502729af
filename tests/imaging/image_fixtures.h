// Synthetic images and PNG header reading for the imaging tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/imaging/image.h"

namespace mq::test {

inline void set_pixel(RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgba c) {
  std::uint8_t* p = image.at(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

inline Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.at(x, y);
  return Rgba{p[0], p[1], p[2], p[3]};
}

inline void fill_rect(RgbaImage& image, PixelRect r, Rgba c) {
  for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
    for (std::uint32_t x = r.x; x < r.x + r.width; ++x) set_pixel(image, x, y, c);
  }
}

// What a PNG's header says: size and colour type (2 RGB, 6 RGBA).
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colour_type = -1;
  friend bool operator==(const PngHeader&, const PngHeader&) = default;
};

inline PngHeader png_header(std::string_view bytes) {
  PngHeader h;
  if (bytes.size() < 26 || bytes.substr(1, 3) != "PNG") return h;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
  };
  h.width = be32(16);
  h.height = be32(20);
  h.colour_type = static_cast<unsigned char>(bytes[25]);
  return h;
}

}  // namespace mq::test
