/*
 * Checks the validators for Android package names and iOS bundle IDs against tables of inputs and
 * exact messages. Each row passes through error_of, which turns a Status into its message or an
 * empty string, so one comparison covers accepted and refused input. The rules differ: Android
 * wants two or more parts that each start with a letter and allows underscores, while iOS takes a
 * single part, leading digits and hyphens.
 */
#include "src/project/identifiers.h"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

constexpr std::string_view kAndroidRule =
    "Android Package must be two or more parts separated by \".\", each a letter followed by letters, "
    "digits or \"_\" (like com.company.app)";
constexpr std::string_view kIosRule =
    "iOS Bundle ID may hold only letters, digits, \"-\" and \".\", with no empty part and no \".\" at the "
    "start or end (like com.company.app)";

std::string error_of(const Status& s) { return s.ok() ? "" : s.error(); }

TEST(Identifiers, AndroidPackageTable) {
  // 2 + 253 gives exactly 255 characters, the longest accepted; the row that adds c has 256.
  const std::string longest = "a." + std::string(253, 'b');
  struct Case {
    std::string in;
    std::string error;  // empty: valid
  };
  // Several refused rows begin with a valid name, such as the one with a line break, so matching
  // only a prefix would let them pass.
  const Case cases[] = {
      {"com.example.notes", ""},
      {"dev.acme_co.Notes2", ""},
      {"a.b", ""},
      {longest, ""},
      {longest + "c", "Android Package must be at most 255 characters"},
      {"", std::string(kAndroidRule)},
      {"notes", std::string(kAndroidRule)},
      {"com..notes", std::string(kAndroidRule)},
      {".com.notes", std::string(kAndroidRule)},
      {"com.notes.", std::string(kAndroidRule)},
      {"com.1notes", std::string(kAndroidRule)},
      {"com._notes", std::string(kAndroidRule)},
      {"com.my-app", std::string(kAndroidRule)},
      {"com.example.x\"; Runtime.getRuntime().exec(\"rm\"); val q = \"", std::string(kAndroidRule)},
      {"com.example.$x", std::string(kAndroidRule)},
      {"com.example.x\nimport evil", std::string(kAndroidRule)},
      {"com.exämple.x", std::string(kAndroidRule)},
      {" com.example.x", std::string(kAndroidRule)},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(validate_android_package(c.in)), c.error) << c.in;
}

TEST(Identifiers, IosBundleIdTable) {
  // A single part of 155 letters is at the limit; one more gives the length message instead of the
  // rule.
  const std::string longest(155, 'a');
  struct Case {
    std::string in;
    std::string error;
  };
  const Case cases[] = {
      {"com.example.notes", ""},
      {"com.my-app.2go", ""},
      {"notes", ""},
      {longest, ""},
      {longest + "a", "iOS Bundle ID must be at most 155 characters"},
      {"", std::string(kIosRule)},
      {".com.notes", std::string(kIosRule)},
      {"com.notes.", std::string(kIosRule)},
      {"com..notes", std::string(kIosRule)},
      {"com.my_app", std::string(kIosRule)},
      {"com.example\"; echo $HOME", std::string(kIosRule)},
      {"com.example\nx", std::string(kIosRule)},
      {"com.exämple", std::string(kIosRule)},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(validate_ios_bundle_id(c.in)), c.error) << c.in;
}

}  // namespace
}  // namespace mq
