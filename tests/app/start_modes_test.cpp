// The two start modes of the program itself: "mcp" as the first argument serves
// MCP and needs no display; anything else opens the window.
#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

TEST(StartModes, OnlyAnExactMcpFirstArgumentStartsTheServer) {
  struct Case {
    std::vector<std::string> args;
    bool mcp;
  };
  const Case cases[] = {
      {{"mcp"}, true},
      {{"mcp", "--window", "x"}, true},  // later arguments are ignored
      {{"MCP"}, false},
      {{"-mcp"}, false},
      {{"mcp "}, false},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.argv.push_back(MQ_BINARY);
    for (const auto& a : c.args) spec.argv.push_back(a);
    // No display at all: the window cannot open, the server does not need one.
    spec.env.emplace("DISPLAY", std::nullopt);
    spec.env.emplace("WAYLAND_DISPLAY", std::nullopt);
    spec.env.emplace("QT_QPA_PLATFORM", std::nullopt);
    auto out = platform::run_process(spec);  // stdin is /dev/null: the server sees its end at once
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.success(), c.mcp) << c.args[0] << ": " << platform::describe_exit(out->status);
    if (c.mcp) {
      EXPECT_EQ(out->out, "") << c.args[0];
    }
  }
}

}  // namespace
