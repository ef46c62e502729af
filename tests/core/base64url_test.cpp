/*
 * Checks base64url in both directions against fixed pairs, including zero bytes and the "-" and
 * "_" characters.
 */
#include "src/core/base64url.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(Base64Url, RoundTrips) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg"}, Case{"fo", "Zm8"}, Case{"foo", "Zm9v"},
                        Case{"abc", "YWJj"}, Case{"\xfb\xff", "-_8"}, Case{"\xfb\xff\xbf", "-_-_"},
                        Case{std::string("\0\x3e\x3f", 3), "AD4_"}}) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    EXPECT_EQ(base64url_decode(c.text).value(), c.bytes) << c.text;
  }
  // Padding is refused, and so is a single character, whose 6 bits can't fill a byte.
  EXPECT_FALSE(base64url_decode("Zm9v=").ok());
  EXPECT_FALSE(base64url_decode("Z").ok());
}

}  // namespace
}  // namespace mq
