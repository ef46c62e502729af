#include "src/core/text_case.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

// The root locale's full mappings: one character may become several, and a
// Turkish capital I lower-cases as everywhere else.
TEST(TextCase, LowerAndUpperFirstTable) {
  struct Case {
    std::string_view in, lower, upper_first;
  };
  for (const Case& c : {Case{"My-App", "my-app", "My-App"}, Case{"ÀÉÎ", "àéî", "ÀÉÎ"},
                        Case{"ISTANBUL", "istanbul", "ISTANBUL"}, Case{"\u0130x", "i\u0307x", "\u0130x"},
                        Case{"ßx", "ßx", "SSx"}, Case{"émile", "émile", "Émile"}, Case{"", "", ""}}) {
    EXPECT_EQ(unicode_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(upper_first(c.in), c.upper_first) << c.in;
  }
  EXPECT_EQ(upper_first("\xFF" "a"), "\xFF" "a");  // not UTF-8: left as it is
}

}  // namespace
}  // namespace mq
