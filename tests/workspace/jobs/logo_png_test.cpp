/*
 * Runs the logo conversion on real files in a temporary folder and reads the results back from
 * disk: the alpha values must survive, a JPEG source must be accepted, and a failed conversion
 * must return an error and leave the destination as it was.
 */
#include "src/workspace/jobs/build/logo_png.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "src/imaging/image.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

RgbaImage two_pixels() {
  RgbaImage image(2, 1);
  const std::uint8_t px[] = {200, 10, 20, 255, 0, 255, 0, 0};  // opaque red, transparent green
  std::copy(std::begin(px), std::end(px), image.pixels.begin());
  return image;
}

TEST(ConvertLogoToPng, KeepsTransparencyWhateverTheDestinationSays) {
  TempDir dir;
  const fs::path source = dir.write("logo.png", *encode_png(two_pixels()));
  const fs::path dest = dir.write("assets/icon.jpg", "old contents");
  ASSERT_TRUE(convert_logo_to_png(source, dest).ok());
  const std::string written = slurp(dest);
  ASSERT_GE(written.size(), 8u);
  // These eight bytes are the PNG signature, so the content is PNG although the destination is
  // named .jpg and held other text before.
  EXPECT_EQ(written.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto back = decode_image(written);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->width, 2u);
  EXPECT_EQ(back->at(0, 0)[3], 255);
  EXPECT_EQ(back->at(1, 0)[3], 0);
  EXPECT_EQ(back->at(0, 0)[0], 200);
}

TEST(ConvertLogoToPng, ReadsJpegAndReportsFailures) {
  TempDir dir;
  const fs::path png = dir.write("logo.png", *encode_png(two_pixels()));
  const fs::path jpeg = dir / "logo.jpeg";
  // The JPEG source is made by the vips command-line program, so this test fails where that
  // program cannot be run.
  auto made = platform::run_process({{"vips", "copy", png.string(), jpeg.string()}});
  ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->err : made.error());
  const fs::path dest = dir / "icon.png";
  ASSERT_TRUE(convert_logo_to_png(jpeg, dest).ok());
  EXPECT_EQ(slurp(dest).substr(1, 3), "PNG");

  EXPECT_EQ(convert_logo_to_png(dir / "missing.png", dest).error(), "No such file or directory");
  const fs::path junk = dir.write("junk.png", "not an image");
  const Status bad = convert_logo_to_png(junk, dest);
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_EQ(slurp(dest).substr(1, 3), "PNG");  // the earlier file is untouched
}

}  // namespace
}  // namespace mq
