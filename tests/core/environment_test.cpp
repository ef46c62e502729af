#include "src/core/environment.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;

TEST(Environment, UnsetEmptyAndNonUtf8Values) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> var, text;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", ""},  // set but empty still counts as set
      {"caf\xC3\xA9 x", "caf\xC3\xA9 x", "caf\xC3\xA9 x"},
      {"caf\xE9", "caf\xE9", std::nullopt},  // bytes kept, but not as text
  };
  for (const Case& c : cases) {
    ScopedEnv env("MQ_ENV_PROBE", c.value);
    EXPECT_EQ(env_var("MQ_ENV_PROBE"), c.var) << c.value.value_or("<unset>");
    EXPECT_EQ(env_text("MQ_ENV_PROBE"), c.text) << c.value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace mq
