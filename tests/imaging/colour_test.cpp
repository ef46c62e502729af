/*
 * Checks parse_hex_color against a table of strings, each paired with the colour it must give or
 * with nullopt for a refusal.
 */
#include "src/imaging/colour.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(Colour, HexColorTable) {
  // 0x3B, 0x82 and 0xF6 in decimal; alpha stays 255 even for the input that ends in 80.
  const Rgba blue{59, 130, 246, 255};
  struct Case {
    std::string_view in;
    std::optional<Rgba> want;
  };
  const Case cases[] = {
      {"#3B82F6", blue},          {"3b82f6", blue},
      {"##3B82F6", blue},         {"#3B82F680", blue},  // further bytes are ignored
      {"#FFF", std::nullopt},     {"", std::nullopt},
      {"#", std::nullopt},        {" #3B82F6", std::nullopt},
      {"#3B82F6 ", std::nullopt}, {"#3B82F", std::nullopt},
      {"#3G82F6", std::nullopt},  {"#3B82F6ZZ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hex_color(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace mq
