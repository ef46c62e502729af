#include "src/imaging/reduce.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstring>
#include <random>
#include <string>

#include "src/imaging/image.h"

namespace mq {
namespace {

// What libvips' Lanczos3 reduction makes of `region` of `image` at `width` ×
// `height`: the region cut out, each shrinking axis reduced (across, then down),
// the result read a band of 256 rows at a time, as the cuts were made before the
// reduction was written here.
RgbaImage library_reduction(const RgbaImage& image, PixelRect region, std::uint32_t width,
                            std::uint32_t height) {
  static const bool started = [] {
    if (VIPS_INIT("reduce_test") != 0) return false;
    vips_cache_set_max(0);
    return true;
  }();
  EXPECT_TRUE(started);
  VipsImage* current = vips_image_new_from_memory(
      image.pixels.data(), image.pixels.size(), static_cast<int>(image.width),
      static_cast<int>(image.height), 4, VIPS_FORMAT_UCHAR);
  VipsImage* next = nullptr;
  // Each operation's result replaces the image it was made from.
  auto step = [&current, &next](int failed) {
    EXPECT_EQ(failed, 0) << vips_error_buffer();
    g_object_unref(current);
    current = next;
  };
  step(vips_extract_area(current, &next, static_cast<int>(region.x), static_cast<int>(region.y),
                         static_cast<int>(region.width), static_cast<int>(region.height), nullptr));
  if (width < region.width) {
    step(vips_reduceh(current, &next, static_cast<double>(region.width) / width, "kernel",
                      VIPS_KERNEL_LANCZOS3, nullptr));
  }
  if (height < region.height) {
    step(vips_reducev(current, &next, static_cast<double>(region.height) / height, "kernel",
                      VIPS_KERNEL_LANCZOS3, nullptr));
  }
  RgbaImage out(static_cast<std::uint32_t>(vips_image_get_width(current)),
                static_cast<std::uint32_t>(vips_image_get_height(current)));
  VipsRegion* read = vips_region_new(current);
  for (int top = 0; top < static_cast<int>(out.height); top += 256) {
    VipsRect band{0, top, static_cast<int>(out.width),
                  std::min(256, static_cast<int>(out.height) - top)};
    EXPECT_EQ(vips_region_prepare(read, &band), 0);
    for (int y = top; y < top + band.height; ++y) {
      std::memcpy(out.at(0, static_cast<std::uint32_t>(y)), VIPS_REGION_ADDR(read, 0, y),
                  out.stride());
    }
  }
  g_object_unref(read);
  g_object_unref(current);
  return out;
}

// Noise with runs of black and white, so that the kernel's negative lobes drive
// sums past both ends of a byte and the clamps are exercised.
RgbaImage noisy(std::uint32_t width, std::uint32_t height, unsigned seed) {
  RgbaImage image(width, height);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const unsigned r = random();
    image.pixels[i] = (r & 0x300) == 0 ? ((r & 1) ? 255 : 0) : static_cast<std::uint8_t>(r);
  }
  return image;
}

// Every shrinking cut the program makes goes through the reduction: it must give
// the library's very pixels, whatever the factor, the region and the band of
// rows an output row falls in.
TEST(Reduce, GivesTheLibrarysPixels) {
  struct Case {
    const char* what;
    std::uint32_t source_width, source_height;
    PixelRect region;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"a phone screenshot to the 6.5-inch size", 1290, 2796, {0, 0, 1290, 2796}, 1242, 2688},
      {"a screenshot into its place on the canvas", 1290, 2796, {0, 0, 1290, 2796}, 903, 1950},
      {"a cover cut of a region", 1290, 2796, {24, 0, 1242, 2796}, 1080, 2340},
      {"a small region off the corner", 37, 23, {3, 2, 30, 20}, 13, 9},
      {"across only", 500, 40, {0, 0, 500, 40}, 123, 40},
      {"down only, past the 16-bit sums' kernel length", 64, 1000, {0, 0, 64, 1000}, 64, 90},
      {"a hair smaller", 1000, 700, {0, 0, 1000, 700}, 999, 699},
      {"several bands and a partial last one", 300, 1500, {0, 0, 300, 1500}, 200, 1100},
      {"a large factor both ways", 2000, 1800, {0, 0, 2000, 1800}, 31, 17},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const RgbaImage image = noisy(c.source_width, c.source_height, seed++);
    const RgbaImage expected = library_reduction(image, c.region, c.width, c.height);
    auto ours = resize_region_lanczos3(image, c.region, c.width, c.height);
    ASSERT_TRUE(ours) << c.what << ": " << ours.error();
    ASSERT_EQ(ours->width, expected.width) << c.what;
    ASSERT_EQ(ours->height, expected.height) << c.what;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
      differing += ours->pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0u) << c.what;
  }
}

}  // namespace
}  // namespace mq
