#include "src/workspace/stores/store_languages.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(StoreLanguages, NameLookupIsExactAndCaseSensitive) {
  EXPECT_EQ(store_language_name("zh-Hans"), "Chinese (Simplified)");
  EXPECT_EQ(store_language_name("sq"), "Albanian");
  EXPECT_EQ(store_language_name("EN-US"), "");
  EXPECT_EQ(store_language_name("de-DE"), "");
  EXPECT_EQ(store_language_name(""), "");
}

}  // namespace
}  // namespace mq
