// The two start modes of the program itself: "mcp" as the first argument serves
// MCP and needs no display; anything else opens the window.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/process.h"
#include "src/app/startup.h"
#include "support/temp_dir.h"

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

TEST(StartModes, WithoutADisplayTheWindowModeSaysWhyAndExitsWithOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--anything"}}) {
    mq::test::TempDir home;
    platform::ProcessSpec spec;
    spec.argv.push_back(MQ_BINARY);
    for (const auto& a : args) spec.argv.push_back(a);
    spec.env.emplace("DISPLAY", std::nullopt);
    spec.env.emplace("WAYLAND_DISPLAY", std::nullopt);
    spec.env.emplace("QT_QPA_PLATFORM", std::nullopt);
    spec.env.emplace("HOME", home.path().string());
    spec.env.emplace("XDG_CONFIG_HOME", (home.path() / ".config").string());
    spec.env.emplace("XDG_DATA_HOME", (home.path() / ".local/share").string());
    spec.env.emplace("MARQUELIND_LOG", "info");  // the logger would show a line written before the check
    auto out = platform::run_process(spec);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->status.signal, 0) << platform::describe_exit(out->status);
    EXPECT_EQ(out->status.code, 1);
    EXPECT_EQ(out->err,
              "marquelind: no display to open the window on — run it from a desktop session, or use "
              "`marquelind mcp`.\n");
    EXPECT_EQ(out->out, "");
  }
}

TEST(WindowDisplay, ADisplayOrAChosenQtPlatformIsEnough) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool available;
  };
  const Case cases[] = {
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", ""}}, false},
      {{{"HOME", "/tmp"}}, false},
  };
  for (const Case& c : cases) {
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(mq::window_display_available(lookup), c.available) << c.env.size();
  }
}

}  // namespace
