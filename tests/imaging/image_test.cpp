#include "src/imaging/image.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fmt/format.h>

#include "imaging/image_fixtures.h"

namespace mq {
namespace {

using test::pixel;
using test::png_header;
using test::set_pixel;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage image(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      set_pixel(image, x, y,
                Rgba{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
                     static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x + y)});
    }
  }
  return image;
}

TEST(Image, PngRoundTripKeepsEveryPixelAndChannelCount) {
  const RgbaImage rgba = gradient(37, 23);
  auto png = encode_png(rgba);
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png_header(*png), (test::PngHeader{37, 23, 6}));
  auto back = decode_image(*png);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, rgba);

  RgbImage rgb(5, 4);
  for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>(i * 11);
  auto rgb_png = encode_png(rgb);
  ASSERT_TRUE(rgb_png.ok()) << rgb_png.error();
  EXPECT_EQ(png_header(*rgb_png), (test::PngHeader{5, 4, 2}));
  auto rgb_back = decode_image(*rgb_png);
  ASSERT_TRUE(rgb_back.ok());
  // Without alpha in the file, every pixel decodes opaque.
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(rgb_back->pixels[i * 4], rgb.pixels[i * 3]);
    EXPECT_EQ(rgb_back->pixels[i * 4 + 2], rgb.pixels[i * 3 + 2]);
    EXPECT_EQ(rgb_back->pixels[i * 4 + 3], 255);
  }
  EXPECT_FALSE(encode_png(RgbaImage()).ok());
}

// Other encodings a user's screenshot may come in: JPEG and grey PNG.
TEST(Image, DecodesJpegAndGreyToRgba) {
  VipsImage* grey = nullptr;
  ASSERT_EQ(vips_black(&grey, 8, 6, nullptr), 0);
  VipsImage* lifted = nullptr;
  ASSERT_EQ(vips_linear1(grey, &lifted, 1.0, 100.0, "uchar", TRUE, nullptr), 0);
  void* buf = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(vips_pngsave_buffer(lifted, &buf, &len, nullptr), 0);
  auto png = decode_image(std::string_view(static_cast<char*>(buf), len));
  g_free(buf);
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png->width, 8u);
  EXPECT_EQ(pixel(*png, 3, 3), (Rgba{100, 100, 100, 255}));

  ASSERT_EQ(vips_jpegsave_buffer(lifted, &buf, &len, "Q", 95, nullptr), 0);
  auto jpeg = decode_image(std::string_view(static_cast<char*>(buf), len));
  g_free(buf);
  g_object_unref(lifted);
  g_object_unref(grey);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  EXPECT_EQ(jpeg->width, 8u);
  EXPECT_EQ(jpeg->height, 6u);
  const Rgba p = pixel(*jpeg, 4, 2);
  EXPECT_NEAR(p.r, 100, 2);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.a, 255);
}

TEST(Image, BrokenDataIsAnErrorNotAPicture) {
  auto png = encode_png(gradient(64, 64));
  ASSERT_TRUE(png.ok());
  for (std::string_view bad : {std::string_view(""), std::string_view("not an image at all"),
                               std::string_view(*png).substr(0, png->size() / 2)}) {
    auto decoded = decode_image(bad);
    EXPECT_FALSE(decoded.ok()) << bad.size();
    if (!decoded.ok()) {
      EXPECT_FALSE(decoded.error().empty());
    }
  }
}

TEST(Image, SizeBoundsTable) {
  struct Case {
    std::uint32_t width, height;
    bool ok;
  };
  for (const Case& c : {Case{7071, 7071, true}, Case{7072, 7072, false}, Case{16384, 3000, true},
                        Case{16385, 10, false}, Case{10, 16385, false}, Case{100000, 1, false},
                        Case{20000, 20000, false}}) {
    const Status s = check_decoded_size(c.width, c.height, "shot.png");
    EXPECT_EQ(s.ok(), c.ok) << c.width << "x" << c.height;
    if (!s.ok()) {
      EXPECT_EQ(s.error(), fmt::format("shot.png is {}×{} pixels; at most 50 megapixels", c.width, c.height));
    }
  }
}

TEST(Image, AHugeHeaderIsRefusedBeforeDecoding) {
  // The fixture itself decodes: a small one comes back black and whole.
  auto small = decode_image(test::black_png(37, 5));
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small->width, 37u);
  EXPECT_EQ(small->height, 5u);
  EXPECT_EQ(pixel(*small, 36, 4), (Rgba{0, 0, 0, 255}));

  const std::string huge = test::black_png(20000, 20000);
  EXPECT_LT(huge.size(), std::size_t{1} << 20);
  auto refused = decode_image(huge, "/raw/huge.png");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "/raw/huge.png is 20000×20000 pixels; at most 50 megapixels");
}

TEST(Image, ResizeGivesExactSizesInEveryDirection) {
  const RgbaImage source = gradient(129, 71);
  struct Case {
    std::uint32_t w, h;
  };
  for (const Case c : {Case{129, 71}, Case{300, 200}, Case{40, 20}, Case{300, 30},
                       Case{20, 500}, Case{1, 1}, Case{129, 500}, Case{7, 71}}) {
    auto out = resize_lanczos3(source, c.w, c.h);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->width, c.w);
    EXPECT_EQ(out->height, c.h);
    EXPECT_EQ(out->pixels.size(), std::size_t{c.w} * c.h * 4);
  }
  EXPECT_FALSE(resize_lanczos3(source, 0, 10).ok());
  EXPECT_FALSE(resize_lanczos3(RgbaImage(), 10, 10).ok());
}

// Lanczos3 weights sum to one, so a flat colour stays exactly that colour whether
// an axis grows or shrinks (the two go through different code).
TEST(Image, ResizeKeepsAFlatColour) {
  const Rgba c{12, 200, 99, 140};
  const RgbaImage flat = filled_image(50, 80, c);
  for (auto [w, h] : {std::pair{120u, 240u}, std::pair{20u, 30u}, std::pair{120u, 30u},
                      std::pair{20u, 240u}}) {
    auto out = resize_lanczos3(flat, w, h);
    ASSERT_TRUE(out.ok());
    for (std::uint32_t y = 0; y < h; y += 7) {
      for (std::uint32_t x = 0; x < w; x += 5) ASSERT_EQ(pixel(*out, x, y), c) << w << "x" << h;
    }
  }
}

// Shrinking by hundreds on an axis (a very long screenshot fitted into a small
// box) is still a resize: it succeeds and a flat colour stays that colour, on
// one axis or both, whichever shrinks more.
TEST(Image, ResizeShrinksByAnyFactor) {
  const Rgba c{12, 200, 99, 140};
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  for (const Case k : {Case{40000, 3, 100, 3}, Case{3, 40000, 3, 100}, Case{40000, 3, 90, 7},
                       Case{20000, 350, 50, 1}, Case{350, 20000, 1, 50}}) {
    auto out = resize_lanczos3(filled_image(k.w, k.h, c), k.tw, k.th);
    ASSERT_TRUE(out.ok()) << k.w << "x" << k.h << ": " << out.error();
    ASSERT_EQ(out->width, k.tw);
    ASSERT_EQ(out->height, k.th);
    for (std::uint32_t y = 0; y < k.th; ++y) {
      for (std::uint32_t x = 0; x < k.tw; ++x) ASSERT_EQ(pixel(*out, x, y), c) << k.w << "x" << k.h;
    }
  }
}

TEST(Image, RegionResizeReadsNothingOutsideTheRegion) {
  // Left half red, right half blue: resizing the red half alone, up or down,
  // must not pull any blue in across the edge.
  RgbaImage halves = filled_image(200, 100, kRed);
  test::fill_rect(halves, {100, 0, 100, 100}, kBlue);
  for (auto [w, h] : {std::pair{37u, 50u}, std::pair{400u, 300u}, std::pair{50u, 300u}}) {
    auto out = resize_region_lanczos3(halves, {0, 0, 100, 100}, w, h);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(pixel(*out, w - 1, h / 2), kRed) << w;
  }
  EXPECT_FALSE(resize_region_lanczos3(halves, {150, 0, 100, 100}, 10, 10).ok());
}

TEST(Image, ResizeFollowsTheContent) {
  // A sharp vertical edge at the middle stays at the middle when the width doubles
  // or halves: the sample grids of source and target share their centres.
  RgbaImage edge = filled_image(100, 10, kRed);
  test::fill_rect(edge, {50, 0, 50, 10}, kBlue);
  for (std::uint32_t w : {200u, 50u}) {
    auto out = resize_lanczos3(edge, w, 10);
    ASSERT_TRUE(out.ok());
    EXPECT_GT(pixel(*out, w / 2 - 2, 5).r, 200) << w;
    EXPECT_GT(pixel(*out, w / 2 + 1, 5).b, 200) << w;
  }
}

TEST(Image, CropClipsToTheImage) {
  const RgbaImage source = gradient(10, 8);
  const RgbaImage part = crop(source, {7, 5, 10, 10});
  EXPECT_EQ(part.width, 3u);
  EXPECT_EQ(part.height, 3u);
  EXPECT_EQ(pixel(part, 0, 0), pixel(source, 7, 5));
  EXPECT_EQ(pixel(part, 2, 2), pixel(source, 9, 7));
  EXPECT_TRUE(crop(source, {20, 0, 5, 5}).empty());
}

TEST(Image, OverlayBlendsByAlphaAndClipsAtSignedOffsets) {
  RgbaImage canvas = filled_image(4, 4, kBlue);
  RgbaImage top = filled_image(3, 3, kRed);
  set_pixel(top, 1, 1, Rgba{255, 0, 0, 0});      // transparent: the canvas shows
  set_pixel(top, 2, 2, Rgba{255, 255, 255, 128});  // half: blended
  overlay(canvas, top, -1, -1);
  EXPECT_EQ(pixel(canvas, 0, 0), kBlue);                  // top's (1,1): transparent
  EXPECT_EQ(pixel(canvas, 1, 0), kRed);                   // top's (2,1): opaque
  EXPECT_EQ(pixel(canvas, 1, 1), (Rgba{128, 128, 255, 255}));
  EXPECT_EQ(pixel(canvas, 2, 2), kBlue);                  // beyond top's reach
  overlay(canvas, top, 3, 3);
  EXPECT_EQ(pixel(canvas, 3, 3), kRed);
  overlay(canvas, top, 10, -10);  // wholly outside: nothing happens
  EXPECT_EQ(pixel(canvas, 3, 0), kBlue);
}

}  // namespace
}  // namespace mq
