#include "src/workspace/mod/key_value_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mq {
namespace {

TEST(KeyValueLines, LookupTable) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"version_name = \"2.1\"\n", "version_name", "2.1"},
      {"[android]\n  version_code=12\r\n", "version_code", "12"},
      // Sections do not matter: the first matching line anywhere wins.
      {"[bundle]\nversion_name = 1\n[android]\nversion_name = 2\n", "version_name", "1"},
      // Only whole keys match; a longer key or a key after a blank is another key.
      {"version_name_x = 1\nversion_name = 3", "version_name", "3"},
      {"my version_name = 1\n", "version_name", std::nullopt},
      {"version_name\nversion_name 4\n", "version_name", std::nullopt},
      // Every outer double quote goes; single quotes and inner text stay.
      {"k = \"\"a b\"\"", "k", "a b"},
      {"k = 'x'", "k", "'x'"},
      {"k = a=b", "k", "a=b"},
      {"k =", "k", ""},
      {"applicationId = \"com.x\"", "applicationId", "com.x"},
      {"", "k", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_value_line(c.text, c.key), c.want) << c.text;
    EXPECT_EQ(line_value(c.text, c.key), c.want) << c.text;
  }
}

}  // namespace
}  // namespace mq
