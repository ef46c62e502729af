// The process-wide light-theme reader: light when none is installed or when it
// fails, its own answer otherwise.
#include "platform/theme.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(LightThemeReader, WithoutAReaderOrWhenItFailsTheAnswerIsLight) {
  platform::set_light_theme_reader({});
  EXPECT_TRUE(platform::system_prefers_light());
  platform::set_light_theme_reader([]() -> bool { throw std::runtime_error("no bus"); });
  EXPECT_TRUE(platform::system_prefers_light());
  EXPECT_THROW(platform::read_light_preference(), std::runtime_error);
  platform::set_light_theme_reader([] { return false; });
  EXPECT_FALSE(platform::system_prefers_light());
  platform::set_light_theme_reader({});
}

}  // namespace
