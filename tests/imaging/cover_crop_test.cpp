#include "src/imaging/cover_crop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "imaging/image_fixtures.h"

namespace mq {
namespace {

using test::pixel;

TEST(CoverCrop, GeometryTable) {
  struct Case {
    std::uint32_t w, h, tw, th;
    CoverGeometry geometry;
    PixelRect source;
  };
  const Case cases[] = {
      // Scale 0.6: 600 × 300, cut from x 150; in the source that is x 250, 500 wide.
      {1000, 500, 300, 300, {600, 300, {150, 0, 300, 300}}, {250, 0, 500, 500}},
      // Scale 2.868: 2868 × 2868, cut from x 774.
      {1000, 1000, 1320, 2868, {2868, 2868, {774, 0, 1320, 2868}}, {270, 0, 460, 1000}},
      // The store's own size: nothing to cut.
      {1290, 2796, 1290, 2796, {1290, 2796, {0, 0, 1290, 2796}}, {0, 0, 1290, 2796}},
      // Scale 1.5876 for the iPad: an odd excess of 1707 rows loses 853 above.
      {1290, 2796, 2048, 2732, {2048, 4439, {0, 853, 2048, 2732}}, {0, 537, 1290, 1721}},
      // A one-pixel column covering an iPad: scale 2048, the middle source rows only.
      {1, 1000, 2048, 2732, {2048, 2048000, {0, 1022634, 2048, 2732}}, {0, 499, 1, 2}},
  };
  for (const Case& c : cases) {
    const CoverGeometry g = cover_geometry(c.w, c.h, c.tw, c.th);
    EXPECT_EQ(g, c.geometry) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    EXPECT_EQ(cover_source_rect(c.w, c.h, g), c.source) << c.w << "x" << c.h;
  }
}

// Stripes 100 pixels wide, each its own colour: the 300 × 300 cut of a
// 1000 × 500 image shows stripes 2 to 7 only, in order, and nothing of 0, 1, 8, 9.
TEST(CoverCrop, StripedImageIsCutAroundItsCentre) {
  RgbaImage striped(1000, 500);
  auto stripe_colour = [](std::uint32_t i) {
    return Rgba{static_cast<std::uint8_t>(i * 25), static_cast<std::uint8_t>(250 - i * 25), 128,
                255};
  };
  for (std::uint32_t i = 0; i < 10; ++i) test::fill_rect(striped, {i * 100, 0, 100, 500}, stripe_colour(i));
  auto out = cover_crop(striped, 300, 300);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->width, 300u);
  EXPECT_EQ(out->height, 300u);
  // Source x 250..750 maps onto 0..300 at 0.6 pixels a source pixel.
  EXPECT_EQ(pixel(*out, 2, 150), stripe_colour(2));
  EXPECT_EQ(pixel(*out, 45, 150), stripe_colour(3));
  EXPECT_EQ(pixel(*out, 165, 150), stripe_colour(5));
  EXPECT_EQ(pixel(*out, 297, 150), stripe_colour(7));
  for (std::uint32_t x = 0; x < 300; ++x) {
    const Rgba p = pixel(*out, x, 10);
    ASSERT_GE(p.r, 40) << x;   // stripes 0 and 1 are darker in red
    ASSERT_LE(p.r, 185) << x;  // stripes 8 and 9 are brighter
  }
}

TEST(CoverCrop, ResultHasTheTargetSize) {
  const RgbaImage image = filled_image(1290, 2796, Rgba{10, 20, 30, 255});
  for (auto [w, h] : {std::pair{1320u, 2868u}, std::pair{1024u, 500u}, std::pair{2048u, 2732u},
                      std::pair{1920u, 1080u}}) {
    auto out = cover_crop(image, w, h);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->width, w);
    EXPECT_EQ(out->height, h);
    EXPECT_EQ(pixel(*out, w / 2, h / 2), (Rgba{10, 20, 30, 255}));
  }
}

TEST(CoverCrop, EmptyImageOrTargetIsAnError) {
  EXPECT_FALSE(cover_crop(RgbaImage(), 10, 10).ok());
  EXPECT_FALSE(cover_crop(RgbaImage(0, 5), 10, 10).ok());
  EXPECT_FALSE(cover_crop(filled_image(4, 4, Rgba{}), 0, 10).ok());
}

// Scaling the whole 1 × 1000 column first would need a 2048 × 2048000 image
// (16 GB). In a child process limited to 2 GB of address space the cut must
// still succeed.
[[noreturn]] void cut_column_under_memory_limit() {
  RgbaImage column(1, 1000);
  for (std::uint32_t y = 0; y < 1000; ++y) {
    test::set_pixel(column, 0, y, Rgba{static_cast<std::uint8_t>(y / 4), 0, 0, 255});
  }
  const rlimit limit{2ull << 30, 2ull << 30};
  setrlimit(RLIMIT_AS, &limit);
  auto out = cover_crop(column, 2048, 2732);
  // The middle of the column lies between rows 499 and 500 (red 124 and 125).
  const bool right = out.ok() && out->width == 2048 && out->height == 2732 &&
                     pixel(*out, 1000, 1366).r >= 124 && pixel(*out, 1000, 1366).r <= 125;
  if (!out.ok()) std::fprintf(stderr, "%s\n", out.error().c_str());
  std::exit(right ? 0 : 1);
}

// Scaling the whole 1 × 1000 column first would need a 2048 × 2048000 image
// (16 GB). In a child process limited to 2 GB of address space the cut must
// still succeed.
TEST(CoverCropDeathTest, ExtremeAspectRatioRunsInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cut_column_under_memory_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mq
