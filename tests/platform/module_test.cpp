// Opening the program's modules: a table handed over by a program that links the
// module's code, and the loader's reason when a module is not there.
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Modules, AProvidedTableIsHandedOutWithoutOpeningAFile) {
  static const int table = 7;
  provide_module("marquelind-provided-for-a-test.so", &table);
  const auto opened = open_module("marquelind-provided-for-a-test.so", "no_such_entry");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, &table);
}

// The error is the loader's own text, which names the file it looked for; a
// later call tries again and fails the same way.
TEST(Modules, AMissingModuleIsAnErrorNamingTheFile) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto opened = open_module("marquelind-absent.so", "marquelind_absent_module");
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().find("marquelind-absent.so"), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("No such file"), std::string::npos) << opened.error();
  }
}

}  // namespace
}  // namespace platform
