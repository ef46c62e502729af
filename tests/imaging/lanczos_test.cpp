#include "src/imaging/lanczos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mq::lanczos {
namespace {

// Noisy pixels, so that any tap read from the wrong row or column shows.
std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height, int channels) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * channels);
  std::uint32_t seed = 7;
  for (std::uint8_t& v : out) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

std::uint8_t rounded(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// The rule written out plainly: every source row through the row taps into a
// whole single-precision image, then every column through the column taps,
// each sum taken tap by tap in order and rounded once.
std::vector<std::uint8_t> reference(const Block& in, std::uint32_t tw, std::uint32_t th) {
  const AxisTaps across = taps(in.width, tw);
  const AxisTaps down = taps(in.height, th);
  const int ch = in.channels;
  std::vector<float> mid(std::size_t{tw} * in.height * ch);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    for (std::uint32_t x = 0; x < tw; ++x) {
      for (int c = 0; c < ch; ++c) {
        float acc = 0.0f;
        for (std::uint32_t k = 0; k < across.count[x]; ++k) {
          acc += across.weights[across.offset[x] + k] *
                 static_cast<float>(in.data[y * in.stride + (across.first[x] + k) * ch + c]);
        }
        mid[(std::size_t{y} * tw + x) * ch + c] = acc;
      }
    }
  }
  std::vector<std::uint8_t> out(std::size_t{tw} * th * ch);
  for (std::uint32_t y = 0; y < th; ++y) {
    for (std::size_t i = 0; i < std::size_t{tw} * ch; ++i) {
      float acc = 0.0f;
      for (std::uint32_t k = 0; k < down.count[y]; ++k) {
        acc += down.weights[down.offset[y] + k] * mid[(down.first[y] + k) * std::size_t{tw} * ch + i];
      }
      out[y * std::size_t{tw} * ch + i] = rounded(acc);
    }
  }
  return out;
}

// The banded two-axis pass gives the bytes of the whole-image rule, also for a
// rectangle read in place from a wider image and across band edges, growing and
// shrinking, with four channels (the vector path) and three.
TEST(Lanczos, BandedResampleMatchesTheWholeImageRule) {
  struct Case {
    std::uint32_t w, h, tw, th;
    int channels;
  };
  const Case cases[] = {
      {37, 50, 66, 129, 4}, {37, 50, 66, 64, 4},   {37, 50, 66, 65, 4}, {90, 300, 50, 70, 4},
      {20, 200, 31, 1, 4},  {40, 7, 13, 190, 4},   {37, 50, 66, 129, 3}, {25, 260, 9, 300, 3},
  };
  for (const Case& c : cases) {
    // The block is the right part of an image 5 pixels wider.
    const std::uint32_t full_width = c.w + 5;
    const std::vector<std::uint8_t> pixels = noise(full_width, c.h, c.channels);
    const Block in{pixels.data() + 5 * c.channels, c.w, c.h, std::size_t{full_width} * c.channels,
                   c.channels};
    std::vector<std::uint8_t> got(std::size_t{c.tw} * c.th * c.channels);
    resample(in, c.tw, c.th, got.data());
    EXPECT_EQ(got, reference(in, c.tw, c.th))
        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << ", " << c.channels << " channels";
  }
}

// One axis alone is the two-axis rule with the other axis kept.
TEST(Lanczos, SingleAxisPassesMatchTheRule) {
  const std::vector<std::uint8_t> pixels = noise(45, 60, 4);
  const Block in{pixels.data() + 4 * 4, 40, 60, 45 * 4, 4};
  std::vector<std::uint8_t> wide(std::size_t{97} * 60 * 4);
  resample_rows(in, 97, wide.data());
  EXPECT_EQ(wide, reference(in, 97, 60));
  std::vector<std::uint8_t> tall(std::size_t{40} * 151 * 4);
  resample_columns(in, 151, tall.data());
  EXPECT_EQ(tall, reference(in, 40, 151));
}

}  // namespace
}  // namespace mq::lanczos
