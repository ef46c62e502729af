// The window's configuration: icon pixels, page head and the stylesheet's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "src/app/window.h"
#include "src/core/text.h"
#include "src/core/assets.h"

namespace {

// Checks the window's icon, its configuration and the embedded stylesheet. The icon test reads
// single pixels from the raw buffer. The stylesheet tests share a small parser: css_rules cuts the
// text into selectors and bodies, and declarations cuts a body into names and values. On these,
// literal_colours finds colours written outside the two theme blocks, and the theme test compares
// both blocks and measures text contrast.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel at(const std::vector<std::uint8_t>& px, int row, int col) {
  // Four bytes per pixel in rows of 64: row 30, column 25 starts at (30 * 64 + 25) * 4 = 7780.
  // Nothing is checked here, so callers test the buffer's size first.
  const auto* p = &px[static_cast<std::size_t>((row * 64 + col) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

TEST(WindowIcon, PixelsAtTheirPlaces) {
  auto px = mq::window_icon_pixels();
  ASSERT_EQ(px.size(), 64u * 64u * 4u);
  struct Case {
    int row, col;
    Pixel expected;
  };
  // The gradient colours fit a blend by (row + col) / 126 cut to whole numbers: row 5, column 32
  // gives red 118 * 37 / 126 = 34.65, so 34.
  for (const Case& c : {Case{0, 0, {0, 120, 212, 0}},      // corners: transparent, colour still computed
                        Case{0, 63, {59, 90, 202, 0}},
                        Case{63, 0, {59, 90, 202, 0}},
                        Case{63, 63, {118, 60, 192, 0}},
                        Case{30, 25, {255, 255, 255, 255}},  // inside the first card
                        Case{45, 40, {255, 255, 255, 255}},  // inside the second only
                        Case{5, 32, {34, 102, 206, 255}},    // the gradient inside the disc
                        Case{31, 0, {29, 105, 207, 255}}}) {
    EXPECT_EQ(at(px, c.row, c.col), c.expected) << c.row << "," << c.col;
  }
  auto icon = mq::window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 64);
  EXPECT_EQ(icon->height, 64);
}

TEST(WindowConfig, TitleSizeAndHead) {
  auto config = mq::window_config();
  EXPECT_EQ(config.title, "Marquelind 0.1.68");
  EXPECT_EQ(config.inner_width, 1020);
  EXPECT_EQ(config.inner_height, 860);
  EXPECT_TRUE(config.decorations);
  EXPECT_FALSE(config.transparent);
  EXPECT_TRUE(config.focused);
  const std::string meta =
      R"(<meta name="viewport" content="width=device-width, initial-scale=1.0, viewport-fit=cover">)";
  EXPECT_EQ(config.custom_head, meta + "<style>" + std::string(mq::asset("style.css")) + "</style>");
  // Without this an empty stylesheet would leave both sides above equal and pass.
  EXPECT_FALSE(mq::asset("style.css").empty());
}

// --- The stylesheet ------------------------------------------------------------

struct Rule {
  std::string selector;
  std::string body;
};

std::vector<Rule> css_rules(std::string css) {
  // Comments go first, as braces inside them would be read as rules. An unclosed one takes the
  // rest of the text.
  for (std::size_t at; (at = css.find("/*")) != std::string::npos;) {
    std::size_t end = css.find("*/", at);
    css.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  std::vector<Rule> rules;
  std::size_t start = 0;
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '}') {
      start = i + 1;  // the end of an at-rule block
    } else if (css[i] == '{') {
      std::string prelude(mq::trim(std::string_view(css).substr(start, i - start)));
      // Only the at-rule's opening is skipped, so rules inside @media are listed like the others.
      // Its own '}' is the one met above, since a plain rule's is jumped over.
      if (!prelude.empty() && prelude[0] == '@') {
        start = i + 1;
        continue;
      }
      std::size_t close = css.find('}', i);
      rules.push_back({prelude, css.substr(i + 1, close - i - 1)});
      i = close;
      start = close + 1;
    }
  }
  return rules;
}

std::map<std::string, std::string> declarations(const std::string& body) {
  std::map<std::string, std::string> out;
  for (auto decl : mq::split(body, ';')) {
    // Splits at the first colon, so a value may hold more. The blank piece after the last ';' has
    // none and is skipped.
    auto colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    out[std::string(mq::trim(decl.substr(0, colon)))] = std::string(mq::trim(decl.substr(colon + 1)));
  }
  return out;
}

// "selector { name: value }" for each declaration outside the two colour blocks
// that names a literal colour (the pop-up backdrop may be translucent black).
std::vector<std::string> literal_colours(const std::string& css) {
  const std::regex literal(
      R"((#[0-9a-fA-F]{3,8}\b)|\b(rgba?|hsla?)\(|\b(white|black|red|green|blue|gray|grey|yellow|orange|purple|pink|silver|navy|teal|maroon)\b)");
  std::vector<std::string> found;
  for (const auto& rule : css_rules(css)) {
    if (rule.selector == ":root" || rule.selector == "body.light") continue;
    for (const auto& [name, value] : declarations(rule.body)) {
      // Turns var(--blue) into var(): the hyphen is a word edge for \b, so "blue" would count as a
      // literal.
      std::string v = std::regex_replace(value, std::regex("--[A-Za-z0-9-]+"), "");  // token names
      if (rule.selector.find("backdrop") != std::string::npos) {
        // Spaces go first so both spellings match; another literal colour in a backdrop rule is
        // still reported.
        v = mq::replace_all(mq::replace_all(v, " ", ""), "rgba(0,0,0,0.55)", "");
      }
      if (std::regex_search(v, literal)) found.push_back(rule.selector + " { " + name + ": " + value + " }");
    }
  }
  return found;
}

TEST(Stylesheet, NoLiteralColourOutsideTheTwoColourBlocks) {
  std::string css(mq::asset("style.css"));
  // Guards the next check, which would pass on an empty rule list.
  ASSERT_GT(css_rules(css).size(), 10u);
  EXPECT_EQ(literal_colours(css), std::vector<std::string>{});
  // The check itself finds what it should.
  EXPECT_EQ(literal_colours(":root { --a: #fff; } body.light { --a: #000; } "
                            ".x { color: var(--blue); border: 1px solid #abc; } "
                            "@media (max-width: 10px) { .y { background: rgba(1,2,3,0.5); } } "
                            ".settings-backdrop { background: rgba(0, 0, 0, 0.55); } "
                            ".z { color: white; }"),
            (std::vector<std::string>{".x { border: 1px solid #abc }", ".y { background: rgba(1,2,3,0.5) }",
                                      ".z { color: white }"}));
}

// Relative luminance as WCAG defines it: 0 for "#000000", 1 for "#ffffff". Needs the six-digit
// form, as the channels are read at offsets 1, 3 and 5.
double luminance(const std::string& hex) {
  auto channel = [&](std::size_t i) {
    double c = std::stoi(hex.substr(i, 2), nullptr, 16) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

TEST(Stylesheet, BothThemesDefineTheSameColoursAndReadableText) {
  auto rules = css_rules(std::string(mq::asset("style.css")));
  std::map<std::string, std::string> dark, light;
  for (const auto& rule : rules) {
    if (rule.selector == ":root") dark = declarations(rule.body);
    if (rule.selector == "body.light") light = declarations(rule.body);
  }
  for (const auto& [name, value] : light) EXPECT_TRUE(dark.count(name)) << name;
  for (const auto& [name, value] : dark) {
    if (mq::starts_with(name, "--fs-") || mq::starts_with(name, "--s") || mq::starts_with(name, "--r-") ||
        name == "--mono") {
      continue;
    }
    EXPECT_TRUE(light.count(name)) << name << " has no light value";
  }
  EXPECT_EQ(dark["--bg0"], "#0b0e16");
  EXPECT_EQ(light["--focus"], "#0078d4");
  EXPECT_EQ(dark["--mono"], "'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace, 'Noto Color Emoji'");
  for (auto* theme : {&dark, &light}) {
    for (const char* text : {"--text1", "--text2", "--text3", "--text4"}) {
      for (const char* bg : {"--bg0", "--bg1"}) {
        double a = luminance((*theme)[text]), b = luminance((*theme)[bg]);
        // Contrast with the lighter colour on top, so it works for both themes: white on black
        // gives 1.05 / 0.05 = 21. 4.5 is WCAG's AA minimum for normal text.
        double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        EXPECT_GE(ratio, 4.5) << text << " on " << bg << (theme == &light ? " (light)" : " (dark)");
      }
    }
  }
}

}  // namespace
