// Store screenshots in the store languages, read back as a reader would: each
// exported file's caption band is put through tesseract with the language's
// data, and the caption must come back. Needs the fonts and the tesseract data
// scripts/setup.sh installs; without them the tests say so and skip.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "imaging/image_fixtures.h"
#include "platform/process.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/caption_text.h"
#include "src/imaging/manual_screen.h"
#include "src/imaging/shaped_text.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::TempDir;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kGrey{200, 200, 200, 255};

// Why the machine cannot run these tests, if it cannot.
std::optional<std::string> missing_tools(std::string_view data) {
  for (char32_t c : {U'中', U'م', U'न', U'\U0001F4F8'}) {
    if (!installed_fonts_draw(c)) return "the fonts scripts/setup.sh installs are missing";
  }
  platform::ProcessSpec spec;
  spec.argv = {"tesseract", "--list-langs"};
  auto listed = platform::run_process(spec);
  if (!listed || !listed->status.success()) return "tesseract is not installed";
  if (listed->out.find(fmt::format("\n{}\n", data)) == std::string::npos) {
    return fmt::format("tesseract has no \"{}\" data", data);
  }
  return std::nullopt;
}

// What tesseract reads in the caption band (everything above the screenshot).
std::string read_back(const TempDir& dir, const fs::path& file, std::string_view data) {
  auto bytes = read_file_bytes(file);
  EXPECT_TRUE(bytes.has_value()) << file;
  auto image = decode_image(bytes ? *bytes : std::string());
  EXPECT_TRUE(image.ok());
  if (!image) return {};
  const RgbaImage band = crop(*image, {0, 100, image->width, 620});
  auto png = encode_png(band);
  EXPECT_TRUE(png.ok());
  const fs::path input = dir.write("band.png", png ? *png : std::string());
  platform::ProcessSpec spec;
  spec.argv = {"tesseract", input.string(), "stdout", "-l", std::string(data), "--psm", "6"};
  spec.discard_stderr = true;
  auto out = platform::run_process(spec);
  EXPECT_TRUE(out.ok() && out->status.success());
  return out ? out->out : std::string();
}

std::vector<char32_t> without_spaces(std::string_view text) {
  std::vector<char32_t> out;
  for (char32_t c : code_points(text)) {
    if (!is_unicode_space(c)) out.push_back(c);
  }
  return out;
}

// The share of the expected characters read back in their order (the longest
// common subsequence): a line drawn in the wrong direction reads back reversed
// and loses most of them.
double share_read(std::string_view expected, std::string_view read) {
  const std::vector<char32_t> a = without_spaces(expected);
  const std::vector<char32_t> b = without_spaces(read);
  std::vector<std::size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (char32_t ca : a) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      next[j + 1] = ca == b[j] ? row[j] + 1 : std::max(next[j], row[j + 1]);
    }
    std::swap(row, next);
  }
  return a.empty() ? 1.0 : static_cast<double>(row.back()) / static_cast<double>(a.size());
}

struct Exported {
  fs::path file;
  RgbaImage image;
};

Exported export_screen(const TempDir& dir, std::string_view language, std::string_view title,
                       std::string_view subtitle) {
  auto raw = encode_png(filled_image(1170, 2532, kGrey));
  EXPECT_TRUE(raw.ok());
  ManualScreen s;
  s.raw_path = dir.write("raw.png", raw ? *raw : std::string());
  s.title = title;
  s.subtitle = subtitle;
  s.language = language;
  s.play_code = language;
  s.background = kWhite;
  s.plan.ios_dir = dir / "out" / "ios";
  s.plan.android_dir = dir / "out" / "android";
  s.plan.desktop_dir = dir / "out" / "desktop";
  s.plan.ios_targets = {false, true};  // the 6.7" size: the canvas itself
  auto got = compose_manual_screen(s);
  EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error());
  if (!got || got->entries.empty()) return {};
  auto image = decode_image(test::slurp(got->entries[0].path));
  EXPECT_TRUE(image.ok());
  return {got->entries[0].path, image ? *image : RgbaImage()};
}

TEST(CaptionLanguages, EveryCaptionReadsBack) {
  struct Case {
    std::string_view language;
    std::string_view data;  // tesseract's
    std::string_view title;
    std::string_view subtitle;
    std::string_view readable;  // what a reader of the image must find, emoji aside
  };
  const Case cases[] = {
      {"zh-Hans", "chi_sim", "整理你的照片", "每天都有新的回忆", "整理你的照片每天都有新的回忆"},
      {"ar-SA", "ara", "نظم صورك", "ذكريات جديدة كل يوم", "نظم صورك ذكريات جديدة كل يوم"},
      {"hi", "hin", "अपनी तस्वीरें सजाएँ", "हर दिन नई यादें", "अपनी तस्वीरें सजाएँ हर दिन नई यादें"},
      {"ur", "urd", "اپنی تصویریں", "ہر دن نئی یادیں", "اپنی تصویریں ہر دن نئی یادیں"},
      {"tr", "tur", "Fotoğraflarını düzenle", "Her gün yeni anılar", "Fotoğraflarını düzenle Her gün yeni anılar"},
      {"en-US", "eng", "Share every moment \U0001F4F8", "With the people you love",
       "Share every moment With the people you love"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    if (auto missing = missing_tools(c.data)) GTEST_SKIP() << *missing;
    TempDir dir;
    const Exported out = export_screen(dir, c.language, c.title, c.subtitle);
    ASSERT_FALSE(out.image.empty());
    const std::string read = read_back(dir, out.file, c.data);
    EXPECT_GE(share_read(c.readable, read), 0.9) << "read back: " << read;
  }
}

TEST(CaptionLanguages, TheEmojiIsDrawnInItsColours) {
  if (auto missing = missing_tools("eng")) GTEST_SKIP() << *missing;
  TempDir dir;
  const Exported out = export_screen(dir, "en-US", "Share \U0001F4F8", "");
  ASSERT_FALSE(out.image.empty());
  // Black text on white is grey wherever it is blended; the emoji is not.
  std::size_t coloured = 0;
  for (std::uint32_t y = 150; y < 400; ++y) {
    for (std::uint32_t x = 0; x < out.image.width; ++x) {
      const Rgba p = pixel(out.image, x, y);
      coloured += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60;
    }
  }
  EXPECT_GT(coloured, 500u);
}

TEST(CaptionLanguages, ALongTitleKeepsEveryWordOnTheImage) {
  if (auto missing = missing_tools("eng")) GTEST_SKIP() << *missing;
  const std::string title =
      "Plan every week ahead with simple lists, gentle reminders and a calendar that keeps up";
  ASSERT_GE(title.size(), 85u);
  ASSERT_LE(title.size(), 95u);
  TempDir dir;
  const Exported out = export_screen(dir, "en-US", title, "");
  ASSERT_FALSE(out.image.empty());
  // No ink touches either edge.
  for (std::uint32_t y = 100; y < 698; ++y) {
    EXPECT_EQ(pixel(out.image, 0, y), kWhite) << y;
    EXPECT_EQ(pixel(out.image, out.image.width - 1, y), kWhite) << y;
  }
  std::string read = ascii_lower(read_back(dir, out.file, "eng"));
  std::replace_if(read.begin(), read.end(), [](char c) { return !std::isalpha(static_cast<unsigned char>(c)); }, ' ');
  const std::vector<std::string_view> words = split(read, ' ');
  std::string word;
  for (char c : title + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word << " in: " << read;
      word.clear();
    }
  }
}

}  // namespace
}  // namespace mq
