#include "src/workspace/mod/version.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(Version, ValidTable) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // One to three parts of one to nine ASCII digits pass. Leading zeros are fine, but a tenth
  // digit, a sign, a blank or a digit from another script is not.
  for (const Case& c : {Case{"1", true}, Case{"1.2", true}, Case{"1.2.3", true},
                        Case{"0.0.0", true}, Case{"01.0", true}, Case{"123456789", true},
                        Case{"", false}, Case{"1234567890", false}, Case{"1.2.3.4", false},
                        Case{"1..2", false}, Case{"1.2.", false}, Case{".1", false},
                        Case{" 1.2", false}, Case{"1.2 ", false}, Case{"v1.2", false},
                        Case{"+1", false}, Case{"1.2-beta", false}, Case{"\u0661.2", false}}) {
    EXPECT_EQ(is_valid_version(c.text), c.valid) << c.text;
  }
}

TEST(Version, BumpTable) {
  struct Case {
    std::string_view in;
    VersionPart part;
    std::string_view out;
  };
  // Missing or unreadable parts count as 0 and a fourth is dropped: "1.x.3" is taken as 1.0.3, so
  // a patch bump gives 1.0.4. Parts below the bumped one go back to 0, and leading zeros
  // disappear.
  for (const Case& c : {Case{"1.2.3", VersionPart::Major, "2.0.0"},
                        Case{"1.2.3", VersionPart::Minor, "1.3.0"},
                        Case{"1.2.3", VersionPart::Patch, "1.2.4"},
                        Case{"1.2", VersionPart::Patch, "1.2.1"},
                        Case{"", VersionPart::Major, "1.0.0"},
                        Case{"7", VersionPart::Minor, "7.1.0"},
                        Case{"1.2.3.4", VersionPart::Patch, "1.2.4"},
                        Case{"v1.2", VersionPart::Major, "1.0.0"},
                        Case{"1.x.3", VersionPart::Patch, "1.0.4"},
                        Case{"01.002.3", VersionPart::Patch, "1.2.4"},
                        Case{"+1.2.3", VersionPart::Patch, "1.2.4"}}) {
    EXPECT_EQ(bump_version(c.in, c.part), c.out) << c.in;
  }
}

}  // namespace
}  // namespace mq
