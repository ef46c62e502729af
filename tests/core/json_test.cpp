#include "src/core/json.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(StrictJson, ReportsRepeatedKeysWithTheirPlace) {
  auto r = parse_json_with_duplicates(R"({"a":1,"m":{"x":[{"k":1,"k":2}],"y":1,"y":3},"a":2})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->duplicates, (std::vector<DuplicateKey>{{"/m/x/0", "k"}, {"/m", "y"}, {"", "a"}}));
  EXPECT_EQ(r->value["a"], 2);
  EXPECT_EQ(r->value["m"]["y"], 3);
  EXPECT_EQ(r->value["m"]["x"][0]["k"], 2);
}

TEST(StrictJson, RejectsTrailingTextAndRepeats) {
  EXPECT_TRUE(parse_json_strict(" {\"a\": [1, 2]} \n").ok());
  EXPECT_FALSE(parse_json_strict("{} x").ok());
  EXPECT_FALSE(parse_json_strict("{} {}").ok());
  EXPECT_FALSE(parse_json_strict("").ok());
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}").ok());
  auto dup = parse_json_strict(R"({"a":1,"a":1})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `a`");
}

TEST(StrictJson, PrettyDumpHasNoFinalNewline) {
  Json j = Json::object();
  j["b"] = Json::array();
  j["a"] = "\u00E9\x01";
  EXPECT_EQ(dump_pretty(j), "{\n  \"b\": [],\n  \"a\": \"\u00E9\\u0001\"\n}");
  EXPECT_EQ(dump_compact(j), "{\"b\":[],\"a\":\"\u00E9\\u0001\"}");
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

TEST(StrictJson, DeepNestingCostsMemoryInProportionToDepth) {
  // 200,000 levels once took gigabytes: every open container held its whole pointer.
  const std::size_t depth = 200000;
  std::string text = "{\"k\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
  auto r = parse_json_with_duplicates(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->duplicates.empty());
  auto dup = parse_json_with_duplicates("{\"a\": [[{\"x/y\": 1, \"x/y\": 2}]]}");
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(dup->duplicates, (std::vector<DuplicateKey>{{"/a/0/0", "x/y"}}));
}

}  // namespace
}  // namespace mq
