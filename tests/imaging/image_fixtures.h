// Synthetic images and PNG header reading for the imaging tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

namespace detail {

// Bits written least significant first, as deflate packs them.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {  // a number, its low bit first
    for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  void code(std::uint32_t value, int count) {  // a Huffman code, its high bit first
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
  }
  std::string take() { return std::move(out_); }

 private:
  void bit(std::uint32_t b) {
    if (used_ == 0) out_.push_back('\0');
    out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (b << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string out_;
  int used_ = 0;
};

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_chunk(std::string& png, std::string_view type, std::string_view data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  png += body;
  put_be32(png, crc32(body));
}

}  // namespace detail

// A valid PNG of the given size, every pixel black, in one bit per pixel: a few
// hundred kilobytes for 20,000 × 20,000 pixels, and 1.6 GB once decoded to RGBA.
// The zero bytes are packed by hand as deflate back-references (no compressor).
inline std::string black_png(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t raw = std::uint64_t{height} * (1 + (std::uint64_t{width} + 7) / 8);
  detail::BitWriter w;
  w.bits(1, 1);  // the final block,
  w.bits(1, 2);  // with the fixed codes
  w.code(0x30, 8);  // a literal 0
  std::uint64_t left = raw - 1;
  for (; left >= 258; left -= 258) {
    w.code(0xC5, 8);  // length 258 (symbol 285)
    w.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) w.code(0x30, 8);
  w.code(0, 7);  // end of block
  std::string idat = "\x78\x01" + w.take();
  const std::uint32_t adler = static_cast<std::uint32_t>(raw % 65521) << 16 | 1u;  // all bytes zero
  detail::put_be32(idat, adler);

  std::string ihdr;
  detail::put_be32(ihdr, width);
  detail::put_be32(ihdr, height);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  detail::put_chunk(png, "IHDR", ihdr);
  detail::put_chunk(png, "IDAT", idat);
  detail::put_chunk(png, "IEND", "");
  return png;
}

}  // namespace mq::test
