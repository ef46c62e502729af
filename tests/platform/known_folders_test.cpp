/*
 * Checks how a leading ~/ is replaced by $HOME, while other forms pass through unchanged.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;

TEST(KnownFolders, ExpandHomeTable) {
  ScopedEnv home("HOME", "/home/u");
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"~/keys", "/home/u/keys"}, Case{"~/", "/home/u/"}, Case{"~", "~"},
                        Case{"~\\keys", "~\\keys"}, Case{"/abs", "/abs"}, Case{"rel/x", "rel/x"},
                        Case{"", ""}}) {
    EXPECT_EQ(platform::expand_home(c.in).string(), c.out) << c.in;
  }
  // With HOME unset the ~/ prefix is still dropped, which leaves the relative path keys.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(platform::expand_home("~/keys").string(), "keys");
}

}  // namespace
}  // namespace mq
