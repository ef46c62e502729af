#include "src/core/text.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(Text, TrimRemovesEveryUnicodeWhiteSpace) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"  a b  ", "a b"}, Case{"\t\n\v\f\rx\r\n", "x"},
                        Case{"\u00A0\u1680x\u2000\u200A", "x"}, Case{"\u2028\u2029\u202F\u205F\u3000y\u0085", "y"},
                        Case{"", ""}, Case{" \u3000 ", ""},
                        // Not White_Space: zero-width space and the BOM stay.
                        Case{"\u200Bz\uFEFF", "\u200Bz\uFEFF"}}) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
  }
}

TEST(Text, TrimLeavesInvalidBytesAlone) {
  EXPECT_EQ(trim(" \xFF "), "\xFF");
  EXPECT_EQ(trim_end("a\xE2\x80"), "a\xE2\x80");
}

TEST(Text, SplitLinesTable) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    V out;
  };
  for (const Case& c : {Case{"", V{}}, Case{"a", V{"a"}}, Case{"a\n", V{"a"}},
                        Case{"a\r\nb", V{"a", "b"}}, Case{"a\n\nb\n", V{"a", "", "b"}},
                        Case{"a\rb\n", V{"a\rb"}}, Case{"\r\n", V{""}}, Case{"x\r", V{"x\r"}}}) {
    EXPECT_EQ(split_lines(c.in), c.out) << c.in;
  }
}

TEST(Text, LossyDecodeReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"ok", "ok"}, Case{"a\xFF" "b", "a\uFFFD" "b"},
                        Case{"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one mark
                        Case{"\xE2\x82\xAC", "\u20AC"},
                        Case{"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong: each byte
                        Case{"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
                        Case{"\xF0\x9F\x98", "\uFFFD"}, Case{"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}}) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(Text, ParseU32Table) {
  struct Case {
    std::string_view in;
    std::optional<std::uint32_t> out;
  };
  for (const Case& c : {Case{"0", 0u}, Case{"+7", 7u}, Case{"007", 7u}, Case{"4294967295", 4294967295u},
                        Case{"4294967296", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                        Case{"-1", std::nullopt}, Case{" 1", std::nullopt}, Case{"1 ", std::nullopt},
                        Case{"1a", std::nullopt}, Case{"\u0661", std::nullopt},
                        Case{"99999999999999999999999", std::nullopt}}) {
    EXPECT_EQ(parse_u32(c.in), c.out) << c.in;
  }
}

TEST(Text, ParseI64Table) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> out;
  };
  for (const Case& c : {Case{"0", 0}, Case{"-0", 0}, Case{"+7", 7}, Case{"-007", -7},
                        Case{"9223372036854775807", INT64_MAX}, Case{"-9223372036854775808", INT64_MIN},
                        Case{"9223372036854775808", std::nullopt}, Case{"-9223372036854775809", std::nullopt},
                        Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                        Case{"++1", std::nullopt}, Case{"-+1", std::nullopt}, Case{"--1", std::nullopt},
                        Case{" 1", std::nullopt}, Case{"1a", std::nullopt}}) {
    EXPECT_EQ(parse_i64(c.in), c.out) << c.in;
  }
}

TEST(Text, IncrementStopsAtTheLargestValue) {
  EXPECT_EQ(saturating_increment(41), 42u);
  EXPECT_EQ(saturating_increment(4294967295u), 4294967295u);
}

TEST(Text, CodePointsAndReplace) {
  EXPECT_EQ(code_point_count("h\u00E9\U0001F600"), 3u);
  EXPECT_EQ(replace_all("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(ascii_lower("AbC\u00C9"), "abc\u00C9");
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

TEST(Text, PercentEncodeKeepsOnlyUnreservedAscii) {
  EXPECT_EQ(percent_encode("A-z_0.9~/ %\xC3\xA9"), "A-z_0.9~%2F%20%25%C3%A9");
}

TEST(Text, StripAnsiTable) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"\x1B[1;31merror\x1B[0m: x", "error: x"},
      {"keep \x1B[12", "keep "},  // unfinished sequence: the rest goes
      {"a\x1B(Bb", "aBb"},        // ESC and one character only
      {"tail\x1B", "tail"},
      {"\x1B]0;title\x07rest", "0;title\x07rest"},  // OSC: only ESC and "]"
      {"\x1B\u00E9x", "x"},                         // the one character may be multi-byte
      {"\x1B[38;5;2m\u2713 done", "\u2713 done"},
      {"\x1B[\u00E9m", ""},  // non-ASCII is never a final byte
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_ansi(c.in), c.want) << c.in;
    std::string in_place(c.in);
    strip_ansi_in_place(in_place);
    EXPECT_EQ(in_place, c.want) << c.in;
  }
}

}  // namespace
}  // namespace mq
