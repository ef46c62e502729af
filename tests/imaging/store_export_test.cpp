/*
 * Exports one four-coloured picture into temporary folders as the store's PNG sizes and checks the
 * labels, paths, dimensions, colour types and sampled pixels that come back. Most tests take the
 * same path: quadrants() supplies the picture, plan_in() turns on the targets,
 * export_store_sizes() writes, and tree() or expect_entries() reads the disk again. Parallel and
 * sequential runs are held to the same bytes and the same errors. The two flattening tests and the
 * preview test work in memory, without a folder.
 */
#include "src/imaging/store_export.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "imaging/image_fixtures.h"
#include "src/core/files.h"
#include "src/workspace/android_build/android_files.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::png_header;
using test::PngHeader;
using test::slurp;
using test::TempDir;

// Five clearly different, fully opaque colours: a single sampled pixel tells which quadrant it
// came from, and flattening onto white leaves them unchanged.
constexpr Rgba kRed{220, 30, 30, 255};
constexpr Rgba kGreen{30, 200, 60, 255};
constexpr Rgba kBlue{40, 60, 230, 255};
constexpr Rgba kYellow{240, 220, 20, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// The store's own iPhone 6.7" size in four coloured quadrants, with a fully
// transparent 200 × 200 top-left corner.
const RgbaImage& quadrants() {
  // Built once, on the first call, and shared by reference, because filling 1290 × 2796 pixels
  // (about 14 MB) for each test would be slow. Tests must not change it.
  static const RgbaImage image = [] {
    RgbaImage q(1290, 2796);
    test::fill_rect(q, {0, 0, 645, 1398}, kRed);
    test::fill_rect(q, {645, 0, 645, 1398}, kGreen);
    test::fill_rect(q, {0, 1398, 645, 1398}, kBlue);
    test::fill_rect(q, {645, 1398, 645, 1398}, kYellow);
    // Has to come after the red fill, which covers the same pixels; done earlier, the corner would
    // end up opaque red and the transparency checks would test nothing.
    test::fill_rect(q, {0, 0, 200, 200}, Rgba{0, 0, 0, 0});
    return q;
  }();
  return image;
}

// The flags go by position in each platform's table of sizes, and a list may be shorter than its
// table: a target without a flag is off. So {false, true} for desktop turns on desktop_win alone,
// and {} turns on nothing.
ExportPlan plan_in(const fs::path& root, std::vector<bool> ios, std::vector<bool> android,
                   std::vector<bool> desktop) {
  ExportPlan p;
  p.ios_dir = root / "fastlane" / "screenshots" / "ios";
  p.android_dir = root / "fastlane" / "metadata" / "android";
  p.desktop_dir = root / "fastlane" / "screenshots" / "desktop";
  p.ios_targets = std::move(ios);
  p.android_targets = std::move(android);
  p.desktop_targets = std::move(desktop);
  return p;
}

// Every file under `root`, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A map sorted by path makes two trees comparable with ==, whatever order the directories are
  // walked in. Paths are relative because each run has its own temporary root.
  std::map<std::string, std::string> out;
  // The directory iterator throws on a missing root, so that case counts as a tree without files.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders are left out, so an empty folder does not show up here; tests that must prove no
    // folder was made use fs::is_empty instead.
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = slurp(e.path());
  }
  return out;
}

// One expected file. The header holds width, height and the PNG colour type, where 2 is RGB
// without alpha (iOS and desktop here) and 6 is RGBA (Android).
struct Expected {
  std::string label;
  std::string relative_path;
  PngHeader header;
};

void expect_entries(const std::vector<ExportedImage>& got, const fs::path& root,
                    const std::vector<Expected>& want) {
  // An ASSERT, since the loop indexes both lists by want's length and would read past the end of a
  // shorter result.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].label, want[i].label) << i;
    EXPECT_EQ(got[i].path, root / want[i].relative_path) << i;
    EXPECT_EQ(png_header(slurp(got[i].path)), want[i].header) << want[i].relative_path;
  }
  // The loop has already opened each wanted path, so with distinct paths an equal count leaves no
  // room for an extra file.
  EXPECT_EQ(tree(root).size(), want.size()) << "no other file is written";
}

// A decode failure is recorded with EXPECT, because ASSERT works only in functions returning void;
// the caller then gets an empty image.
RgbaImage decoded(const fs::path& file) {
  auto image = decode_image(slurp(file));
  EXPECT_TRUE(image.ok()) << image.error();
  return image.ok() ? std::move(image).value() : RgbaImage();
}

TEST(StoreExport, MobilePlanWritesEveryStoreSizeInTableOrder) {
  TempDir dir;
  auto got = export_store_sizes(quadrants(), 1, "en-US", "en-US",
                                plan_in(dir.path(), {true, true, true, true}, {true, true}, {}));
  ASSERT_TRUE(got.ok()) << got.error();
  expect_entries(
      *got, dir.path(),
      {{"iOS iPhone 6.9\" Display [en-US] #1",
        "fastlane/screenshots/ios/en-US/iPhone 6.9\" Display-01.png", {1320, 2868, 2}},
       {"iOS iPhone 6.7\" Display [en-US] #1",
        "fastlane/screenshots/ios/en-US/iPhone 6.7\" Display-01.png", {1290, 2796, 2}},
       {"iOS iPhone 6.5\" Display [en-US] #1",
        "fastlane/screenshots/ios/en-US/iPhone 6.5\" Display-01.png", {1242, 2688, 2}},
       {"iOS iPad Pro (12.9-inch) [en-US] #1",
        "fastlane/screenshots/ios/en-US/iPad Pro (12.9-inch)-01.png", {2048, 2732, 2}},
       {"Android Phone [en-US] #1",
        "fastlane/metadata/android/en-US/images/phoneScreenshots/01.png", {1080, 2160, 6}},
       {"Android Feature [en-US] #1", "fastlane/metadata/android/en-US/images/featureGraphic.png",
        {1024, 500, 6}}});

  // iOS has no transparency: the corner is opaque white; the quadrants keep
  // their colours. The 6.7" file is the image itself, flattened.
  const RgbaImage ios = decoded((*got)[1].path);
  // (0, 0) and (199, 199) are the first and last pixels of the transparent corner, so both ends of
  // it must have turned white. (1000, 2500) lies right of 645 and below 1398, in the yellow
  // quadrant.
  EXPECT_EQ(pixel(ios, 0, 0), kWhite);
  EXPECT_EQ(pixel(ios, 199, 199), kWhite);
  EXPECT_EQ(pixel(ios, 300, 300), kRed);
  EXPECT_EQ(pixel(ios, 1000, 2500), kYellow);
  EXPECT_EQ(pixel(decoded((*got)[0].path), 0, 0), kWhite);
  // Android keeps alpha.
  const RgbaImage phone = decoded((*got)[4].path);
  // The phone size also loses some height, but not the whole corner. Scaled to 1080 wide, the
  // picture is about 2341 high; a centred cut to 2160 removes some 90 rows at the top, while the
  // corner is about 167 rows tall.
  EXPECT_EQ(pixel(phone, 0, 0).a, 0);
  EXPECT_EQ(pixel(phone, 1000, 2100), kYellow);
  // The iPad and the feature graphic cut the top away: red and green remain
  // above the middle, blue and yellow below it.
  const RgbaImage ipad = decoded((*got)[3].path);
  // At 2048 wide the picture is about 4439 high, so a centred cut to 2732 removes some 853 rows at
  // the top. The corner is only about 318 rows tall there and vanishes, which is why (10, 10) is
  // red and not white.
  EXPECT_EQ(pixel(ipad, 10, 10), kRed);
  EXPECT_EQ(pixel(ipad, 2000, 2700), kYellow);
  const RgbaImage feature = decoded((*got)[5].path);
  EXPECT_EQ(pixel(feature, 10, 10), kRed);
  EXPECT_EQ(pixel(feature, 1000, 490), kYellow);
}

TEST(StoreExport, DesktopFilesAreNamedByTargetId) {
  TempDir dir;
  auto got = export_store_sizes(quadrants(), 3, "en-US", "en-US",
                                plan_in(dir.path(), {}, {}, {true, true, true}));
  ASSERT_TRUE(got.ok()) << got.error();
  expect_entries(*got, dir.path(),
                 {{"Desktop macOS (1280\u00D7800) [en-US] #3",
                   "fastlane/screenshots/desktop/en-US/desktop_mac-03.png", {1280, 800, 2}},
                  {"Desktop Windows (1280\u00D7720) [en-US] #3",
                   "fastlane/screenshots/desktop/en-US/desktop_win-03.png", {1280, 720, 2}},
                  {"Desktop Widescreen (1920\u00D71080) [en-US] #3",
                   "fastlane/screenshots/desktop/en-US/desktop_wide-03.png", {1920, 1080, 2}}});
}

TEST(StoreExport, ScreenNumbersFillToTwoDigitsAndFeatureGraphicIsScreenOneOnly) {
  TempDir dir;
  // The feature graphic is switched on here, yet each screen yields three entries: one iPhone, the
  // Android phone and one desktop size. Two digits is a minimum width, so 123 stays 123 and is not
  // cut.
  const ExportPlan plan = plan_in(dir.path(), {true}, {true, true}, {false, true});
  for (std::uint32_t screen : {12u, 123u}) {
    auto got = export_store_sizes(quadrants(), screen, "de-DE", "de-DE", plan);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), 3u);
    const std::string n = std::to_string(screen);
    EXPECT_EQ((*got)[0].path.filename(), "iPhone 6.9\" Display-" + n + ".png");
    EXPECT_EQ((*got)[1].path.filename(), n + ".png");
    EXPECT_EQ((*got)[1].label, "Android Phone [de-DE] #" + n);
    EXPECT_EQ((*got)[2].path.filename(), "desktop_win-" + n + ".png");
  }
  EXPECT_FALSE(fs::exists(plan.android_dir / "de-DE" / "images" / "featureGraphic.png"));
}

TEST(StoreExport, AndroidFolderUsesThePlayCodeAndLabelsTheLanguage) {
  TempDir dir;
  // The two codes differ on purpose: zh-Hans must appear in the labels and in the iOS and desktop
  // folders, and zh-CN only in the Android path.
  auto got = export_store_sizes(quadrants(), 1, "zh-Hans", "zh-CN",
                                plan_in(dir.path(), {false, true}, {false, true}, {true}));
  ASSERT_TRUE(got.ok()) << got.error();
  expect_entries(*got, dir.path(),
                 {{"iOS iPhone 6.7\" Display [zh-Hans] #1",
                   "fastlane/screenshots/ios/zh-Hans/iPhone 6.7\" Display-01.png", {1290, 2796, 2}},
                  {"Android Feature [zh-Hans] #1",
                   "fastlane/metadata/android/zh-CN/images/featureGraphic.png", {1024, 500, 6}},
                  {"Desktop macOS (1280\u00D7800) [zh-Hans] #1",
                   "fastlane/screenshots/desktop/zh-Hans/desktop_mac-01.png", {1280, 800, 2}}});
}

TEST(StoreExport, EmptyPlanStillDecodesAndCreatesNothing) {
  TempDir dir;
  const ExportPlan nothing = plan_in(dir.path(), {}, {}, {});
  auto png = encode_png(quadrants());
  ASSERT_TRUE(png.ok());
  auto got = export_store_sizes(*png, 1, "en-US", "en-US", nothing);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->empty());
  // Looks at the folder itself and not at tree(), so a language folder made without any file in it
  // would fail too.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // All flags off is the same as no flags.
  got = export_store_sizes(*png, 1, "en-US", "en-US",
                           plan_in(dir.path(), {false, false, false, false}, {false, false}, {false}));
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // The plan asks for no size, so this error can only come from decoding, which must happen even
  // when there is nothing to write.
  auto bad = export_store_sizes("not a png", 1, "en-US", "en-US", nothing);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("Failed to decode image: ")) << bad.error();
}

// The compositors hand pixels over; encoded bytes give the very same files.
TEST(StoreExport, BytesAndPixelsWriteTheSameFiles) {
  TempDir from_bytes, from_pixels;
  auto png = encode_png(quadrants());
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(export_store_sizes(*png, 1, "en-US", "en-US",
                                 plan_in(from_bytes.path(), {true, false, true}, {true, true}, {}))
                  .ok());
  ASSERT_TRUE(export_store_sizes(quadrants(), 1, "en-US", "en-US",
                                 plan_in(from_pixels.path(), {true, false, true}, {true, true}, {}))
                  .ok());
  const auto a = tree(from_bytes.path());
  // Two iOS and two Android files. Without the count, two empty trees would pass the comparison
  // below.
  EXPECT_EQ(a.size(), 4u);
  EXPECT_TRUE(a == tree(from_pixels.path()));
}

// All nine sizes made side by side give exactly the files and entries of the
// one-by-one rule.
TEST(StoreExport, ParallelSizesMatchSequentialOnes) {
  TempDir parallel, sequential;
  auto all = [](const fs::path& root) {
    return plan_in(root, {true, true, true, true}, {true, true}, {true, true, true});
  };
  auto p = export_store_sizes(quadrants(), 1, "en-US", "en-US", all(parallel.path()),
                              SizeWork::Parallel);
  auto s = export_store_sizes(quadrants(), 1, "en-US", "en-US", all(sequential.path()),
                              SizeWork::Sequential);
  ASSERT_TRUE(p.ok()) << p.error();
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(p->size(), 9u);
  ASSERT_EQ(s->size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ((*p)[i].label, (*s)[i].label);
    EXPECT_EQ(fs::relative((*p)[i].path, parallel.path()),
              fs::relative((*s)[i].path, sequential.path()));
  }
  // Positions 4 and 6 are where the groups change: 0 to 3 are iOS, 4 and 5 Android, 6 to 8
  // desktop. Comparing the two runs alone would miss an order that is wrong in both.
  EXPECT_EQ((*p)[4].label, "Android Phone [en-US] #1");
  EXPECT_EQ((*p)[6].label, "Desktop macOS (1280\u00D7800) [en-US] #1");
  const auto files = tree(parallel.path());
  EXPECT_EQ(files.size(), 9u);
  EXPECT_TRUE(files == tree(sequential.path()));
}

// A failure part-way leaves the files before it, none after it, and the same
// text, however the sizes were made.
TEST(StoreExport, FirstFailureIsTheSameInParallelAndSequence) {
  // The expected error is a function because its text can contain the temporary folder's path,
  // known only once the plan exists. files_left counts regular files under the root, including one
  // that spoil itself put there.
  struct Case {
    std::string name;
    std::function<void(const ExportPlan&)> spoil;  // makes one step fail
    std::function<std::string(const ExportPlan&)> error;
    std::size_t files_left;
  };
  const std::vector<Case> cases = {
      {"a folder where the third iOS file goes",
       [](const ExportPlan& p) { fs::create_directories(p.ios_dir / "en-US" / "iPhone 6.5\" Display-01.png"); },
       [](const ExportPlan& p) {
         return "Failed to save " + path_text(p.ios_dir / "en-US" / "iPhone 6.5\" Display-01.png") +
                ": Is a directory";
       },
       2},
      {"a file where the Android images folder goes",
       [](const ExportPlan& p) {
         fs::create_directories(p.android_dir / "en-US");
         ASSERT_TRUE(write_file_atomic(p.android_dir / "en-US" / "images", "x").ok());
       },
       [](const ExportPlan& p) {
         return "Failed to create " +
                path_text(p.android_dir / "en-US" / "images" / "phoneScreenshots") +
                ": Not a directory";
       },
       4 + 1},
      {"a file where the iOS folder goes",
       [](const ExportPlan& p) {
         fs::create_directories(p.ios_dir.parent_path());
         ASSERT_TRUE(write_file_atomic(p.ios_dir, "x").ok());
       },
       [](const ExportPlan&) { return std::string("Failed to create locale dir: Not a directory"); },
       1},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> trees[2];
    for (SizeWork work : {SizeWork::Parallel, SizeWork::Sequential}) {
      TempDir dir;
      const ExportPlan plan =
          plan_in(dir.path(), {true, true, true, true}, {true, true}, {true, true, true});
      c.spoil(plan);
      auto got = export_store_sizes(quadrants(), 1, "en-US", "en-US", plan, work);
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), c.error(plan)) << c.name;
      // Read before the temporary folder goes out of scope at the end of this pass; slot 0 is the
      // parallel run, slot 1 the sequential one.
      trees[work == SizeWork::Parallel ? 0 : 1] = tree(dir.path());
    }
    EXPECT_EQ(trees[0].size(), c.files_left) << c.name;
    EXPECT_TRUE(trees[0] == trees[1]) << c.name;
  }
}

// Sizes made ahead and then written: a failure at the first size gives the same
// text as the one-call export, and the other sizes, which will never be written,
// are no longer being made once the writing returns.
TEST(StoreExport, AFailedWriteOfMadeSizesLeavesNoneBeingMade) {
  TempDir dir;
  const ExportPlan plan =
      plan_in(dir.path(), {true, true, true, true}, {true, true}, {true, true, true});
  fs::create_directories(plan.ios_dir.parent_path());
  ASSERT_TRUE(write_file_atomic(plan.ios_dir, "x").ok());
  auto made =
      make_store_sizes(std::make_shared<const RgbaImage>(quadrants()), 1, "en-US", "en-US", plan);
  // Making the sizes succeeds although the iOS path is blocked by a file: the folder problem
  // appears only when writing.
  ASSERT_TRUE(made.ok()) << made.error();
  auto written = write_store_sizes(*made);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to create locale dir: Not a directory");
  // Checked straight after the return, with no waiting, so write_store_sizes itself must have seen
  // to the remaining jobs before reporting its error.
  EXPECT_EQ(image_jobs_unfinished(), 0u);
  EXPECT_EQ(tree(dir.path()).size(), 1u);  // the file in the folder's place only
}

TEST(StoreExport, LanguageCodesMustBeSafeFolderNames) {
  TempDir dir;
  const ExportPlan plan = plan_in(dir.path(), {true}, {true}, {true});
  // "Letters" means ASCII letters: the last entry is é in UTF-8 and is refused. "." and ".."
  // consist of allowed characters but name existing folders, whereas "..." below is an ordinary
  // name.
  for (std::string_view bad : {"", ".", "..", "../en", "en/US", "en US", "en\\US", "\xC3\xA9"}) {
    auto as_language = export_store_sizes(quadrants(), 1, bad, "en-US", plan);
    ASSERT_FALSE(as_language.ok()) << bad;
    EXPECT_EQ(as_language.error(),
              fmt::format("The language code \"{}\" cannot be a folder name: use only letters, "
                          "digits, \".\", \"_\" and \"-\"",
                          bad));
    // The same codes again in the Play position, as that one becomes a folder name too.
    EXPECT_FALSE(export_store_sizes(quadrants(), 1, "en-US", bad, plan).ok()) << bad;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  for (std::string_view good : {"en-US", "zh-Hans", "pt_BR", "x.y", "..."}) {
    EXPECT_TRUE(is_safe_path_component(good)) << good;
  }
}

// α × c + (1 − α) × 255 in single precision, truncated: on black, α 127 gives
// 127 and α 128 gives 126 (a rounding or double-precision rule would not).
TEST(StoreExport, FlattenOntoWhiteTable) {
  struct Case {
    Rgba in;
    std::uint8_t r, g, b;
  };
  RgbaImage image(6, 1);
  // With α 64, red 200 gives 50.2 + 191 = 241.2, stored as 241. With α 254, black would be exactly
  // 1 on paper, but single precision lands just below it and truncation gives 0.
  const Case cases[] = {
      {{0, 0, 0, 127}, 127, 127, 127},     {{0, 0, 0, 128}, 126, 126, 126},
      {{10, 20, 30, 0}, 255, 255, 255},    {{10, 20, 30, 255}, 10, 20, 30},
      {{200, 100, 0, 64}, 241, 216, 191},  {{0, 0, 0, 254}, 0, 0, 0},
  };
  for (std::uint32_t i = 0; i < 6; ++i) test::set_pixel(image, i, 0, cases[i].in);
  const RgbImage flat = flatten_onto_white(image);
  ASSERT_EQ(flat.width, 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    const float a = c.in.a / 255.0f;
    auto formula = [a](std::uint8_t v) {
      return static_cast<std::uint8_t>(v * a + (1.0f - a) * 255.0f);
    };
    // Ties the formula to the hand-written numbers, so that neither can drift from the other.
    EXPECT_EQ(flat.at(i, 0)[0], formula(c.in.r)) << i;
    EXPECT_EQ((std::array<std::uint8_t, 3>{flat.at(i, 0)[0], flat.at(i, 0)[1], flat.at(i, 0)[2]}),
              (std::array<std::uint8_t, 3>{c.r, c.g, c.b}))
        << i;
  }
}

// Every alpha with every channel value, against the single-precision rule.
TEST(StoreExport, FlattenOntoWhiteFollowsTheRuleForEveryAlphaAndValue) {
  // The row is the alpha and the column the value. The channels get v, 255 − v and v / 2, for
  // example 200, 55 and 100, so swapped channels show up as well.
  RgbaImage image(256, 256);
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      test::set_pixel(image, v, a,
                      Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                           static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(a)});
    }
  }
  const RgbImage flat = flatten_onto_white(image);
  for (std::uint32_t a = 0; a < 256; ++a) {
    const float alpha = static_cast<float>(a) / 255.0f;
    auto rule = [alpha](std::uint32_t v) {
      // The clamp keeps the conversion defined should float rounding step just outside 0 to 255;
      // converting an out-of-range float to an integer type is undefined.
      return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * alpha + (1.0f - alpha) * 255.0f, 0.0f, 255.0f));
    };
    for (std::uint32_t v = 0; v < 256; ++v) {
      const std::uint8_t* got = flat.at(v, a);
      ASSERT_EQ((std::array<std::uint8_t, 3>{got[0], got[1], got[2]}),
                (std::array<std::uint8_t, 3>{rule(v), rule(255 - v), rule(v / 2)}))
          << "alpha " << a << ", value " << v;
    }
  }
}

TEST(StoreExport, PreviewPrefersTheIphone67FileAndPercentEncodes) {
  std::vector<ExportedImage> entries = {
      {"iOS iPhone 6.9\" Display [en-US] #1", "/p/ios/iPhone 6.9\" Display-01.png"},
      {"iOS iPhone 6.7\" Display [en-US] #1", "/p/ios/iPhone 6.7\" Display-01.png"},
  };
  // The 6.7" entry wins although it is second. Slashes, spaces and quotes are encoded, while
  // letters, digits, "-" and "." stay.
  EXPECT_EQ(preview_text(entries), "%2Fp%2Fios%2FiPhone%206.7%22%20Display-01.png");
  entries.erase(entries.begin() + 1);
  // Without a 6.7" entry the first one in the list is used, here Android ahead of the remaining
  // 6.9". "~" and "_" stay as they are, and é becomes two escapes, one for each UTF-8 byte.
  entries.insert(entries.begin(), {"Android Phone [de-DE] #1", "/p/a/~x_y\xC3\xA9.png"});
  EXPECT_EQ(preview_text(entries), "%2Fp%2Fa%2F~x_y%C3%A9.png");
  EXPECT_EQ(preview_text({}), std::nullopt);
}

}  // namespace
}  // namespace mq
