// "/localimg/" URLs and the handler that serves them.
#include <gtest/gtest.h>

#include "src/app/local_image.h"
#include "src/core/text.h"
#include "support/temp_dir.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// Checks the way from a file path to a "/localimg/" URL and back, then requests such URLs from the
// handler. Mounting this component registers the handler, so it must happen before the first
// host.request().
ui::Node Served() {
  ui::use_asset_handler("localimg", mq::serve_local_image);
  return ui::p().text("images");
}

TEST(LocalImage, PathsDecodeAsTheyWereEncoded) {
  struct Case {
    std::string_view uri;
    std::string_view path;
  };
  // The query is cut off at "?", malformed escapes such as "%zz" stay as written, and "+" is not
  // turned into a space. A path that decodes to invalid UTF-8, an empty one or another prefix
  // gives an empty result.
  for (const Case& c : {Case{"/localimg/C%3A%5CShots%5Cen-US%5C01.png", "C:\\Shots\\en-US\\01.png"},
                        Case{"/localimg/%2Ftmp%2Fa%20b.png?v=2", "/tmp/a b.png"},
                        Case{"/localimg/a%zzb+c%4", "a%zzb+c%4"},
                        Case{"/localimg/%c3%a9.png", "\xC3\xA9.png"},
                        Case{"/localimg/%FF.png", ""},
                        Case{"/localimg/", ""},
                        Case{"/other/%2Ftmp%2Fa.png", ""},
                        Case{"", ""}}) {
    EXPECT_EQ(mq::local_image_path(c.uri), c.path) << c.uri;
  }
  // Slashes are encoded too, so the whole path forms a single URL segment; "ü" becomes its two
  // UTF-8 bytes, %C3%BC.
  EXPECT_EQ(mq::local_image_url("/home/me/Shots/en US/01 \xC3\xBC.png"),
            "/localimg/%2Fhome%2Fme%2FShots%2Fen%20US%2F01%20%C3%BC.png");
  EXPECT_EQ(mq::percent_encode("A-z_0.9~:\\"), "A-z_0.9~%3A%5C");
}

TEST(LocalImage, ServesImageFilesByTheirExtension) {
  mq::test::TempDir dir;
  ui::TestHost host;
  host.mount(ui::component(Served));
  // A folder with an image's extension gets past the extension check, yet must end in 404 like a
  // missing file.
  std::filesystem::create_directories(dir / "folder.png");
  struct Case {
    std::string file;  // written with its own name as content; empty: not written
    int status;
    std::string_view type;
  };
  const Case cases[] = {
      {"en US/01 \xC3\xBC.png", 200, "image/png"},
      {"shot.JPG", 200, "image/png"},  // the type follows the extension as written
      {"shot.jpeg", 200, "image/jpeg"},
      {"shot.jpg", 200, "image/jpeg"},
      {"shot.webp", 200, "image/webp"},
      {"notes.txt", 403, ""},
      {"no-extension", 403, ""},
  };
  for (const auto& c : cases) {
    // Refused files are written as well, so a 403 comes from the extension and not from absence.
    // Using the name as content proves which file was served.
    auto path = dir.write(c.file, c.file);
    auto r = host.request(mq::local_image_url(path) + "?cache=1");
    EXPECT_EQ(r.status, c.status) << c.file;
    if (c.status != 200) {
      EXPECT_TRUE(r.body.empty()) << c.file;
      continue;
    }
    EXPECT_EQ(r.body, c.file);
    ASSERT_EQ(r.headers.size(), 1u) << c.file;  // no CORS header
    EXPECT_EQ(r.headers[0].first, "Content-Type");
    EXPECT_EQ(r.headers[0].second, c.type) << c.file;
  }
  for (const std::string& uri : {mq::local_image_url(dir / "missing.png"), std::string("/localimg/%FF.png"),
                                std::string("/localimg/"), mq::local_image_url(dir / "folder.png")}) {
    auto r = host.request(uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.headers.empty());
  }
}

}  // namespace
