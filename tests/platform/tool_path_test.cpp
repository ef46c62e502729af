// The tool PATH: where it comes from, and that children and program lookups use it.
#include "platform/tool_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "platform/process.h"
#include "src/core/text.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using mq::test::ScopedEnv;

// The PATH line of a child's environment; nothing when it has none.
std::optional<std::string> child_path_of(const ProcessSpec& spec) {
  auto r = run_process(spec);
  if (!r.ok() || !r->status.success()) return "<failed: " + (r.ok() ? r->err : r.error()) + ">";
  for (std::string_view line : mq::split_lines(r->out)) {
    if (mq::starts_with(line, "PATH=")) return std::string(line.substr(5));
  }
  return std::nullopt;
}

ProcessSpec print_env() { return ProcessSpec{{"/usr/bin/env"}}; }

class PlatformToolPath : public ::testing::Test {
 protected:
  void TearDown() override { install_tool_path_provider(nullptr); }
};

TEST_F(PlatformToolPath, WithoutAProviderItIsTheEnvironmentsPath) {
  ScopedEnv p("PATH", "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(tool_path(), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(child_path_value(print_env()), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(child_path_of(print_env()), "/usr/local/bin:/usr/bin:/bin");
}

// The first child is started while the provider has no answer: it waits, then gets
// the provider's PATH, and its program is found there.
TEST_F(PlatformToolPath, TheFirstChildWaitsForTheProviderAndGetsItsPath) {
  mq::test::TempDir dir;
  const auto tool = dir.write("fixed/mq-path-tool", "#!/bin/sh\nexec /usr/bin/env\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string fixed = (dir / "fixed").string() + ":/usr/bin:/bin";
  ScopedEnv p("PATH", "/usr/bin:/bin");

  std::promise<void> asked;
  std::atomic<int> asks{0};
  std::promise<std::string> release;
  std::shared_future<std::string> released = release.get_future().share();
  install_tool_path_provider([&](std::chrono::milliseconds limit) -> std::optional<std::string> {
    if (asks++ == 0) asked.set_value();
    if (released.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return released.get();
  }, 1h);

  auto child = std::async(std::launch::async, [] { return child_path_of(ProcessSpec{{"mq-path-tool"}}); });
  ASSERT_EQ(asked.get_future().wait_for(30s), std::future_status::ready) << "the child did not ask for the tool PATH";
  EXPECT_NE(child.wait_for(0s), std::future_status::ready) << "the child started without the tool PATH";
  release.set_value(fixed);
  EXPECT_EQ(child.get(), fixed);

  // The answer is kept: later children and lookups do not ask again.
  EXPECT_EQ(child_path_of(print_env()), fixed);
  EXPECT_EQ(tool_path(), fixed);
  EXPECT_EQ(std::getenv("PATH"), std::string("/usr/bin:/bin"));
  EXPECT_EQ(asks.load(), 1);
}

// A child whose ProcessSpec sets or removes PATH keeps that, and does not wait.
TEST_F(PlatformToolPath, AChildWithItsOwnPathKeepsIt) {
  ScopedEnv p("PATH", "/usr/bin:/bin");
  std::atomic<int> asks{0};
  install_tool_path_provider([&](std::chrono::milliseconds) -> std::optional<std::string> {
    ++asks;
    return "/fixed/bin:/usr/bin:/bin";
  });
  struct Case {
    const char* what;
    std::optional<std::string> own;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"set", "/own/bin:/usr/bin", "/own/bin:/usr/bin"},
      {"set empty", "", ""},
      {"removed", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ProcessSpec spec = print_env();
    spec.env["PATH"] = c.own;
    EXPECT_EQ(child_path_value(spec), c.own.value_or("")) << c.what;
    EXPECT_EQ(child_path_of(spec), c.expected) << c.what;
  }
  EXPECT_EQ(asks.load(), 0);
}

// The provider gets the limit to wait; once it has missed it, later calls do not
// wait, the environment's PATH stands in, and a later answer is taken.
TEST_F(PlatformToolPath, ALateProviderIsWaitedForOnlyUpToTheLimit) {
  ScopedEnv p("PATH", "/usr/bin:/bin");
  std::mutex m;
  std::vector<std::chrono::milliseconds> limits;
  bool ready = false;
  install_tool_path_provider([&](std::chrono::milliseconds limit) -> std::optional<std::string> {
    std::lock_guard lock(m);
    limits.push_back(limit);
    if (!ready) return std::nullopt;  // as when `limit` passed without an answer
    return "/fixed/bin:/usr/bin:/bin";
  }, 250ms);
  EXPECT_EQ(tool_path(), "/usr/bin:/bin");
  EXPECT_EQ(child_path_of(print_env()), "/usr/bin:/bin");
  {
    std::lock_guard lock(m);
    ready = true;
  }
  EXPECT_EQ(tool_path(), "/fixed/bin:/usr/bin:/bin");
  const auto asks = [&] {
    std::lock_guard lock(m);
    return limits.size();
  };
  const std::size_t answered_after = asks();
  EXPECT_EQ(child_path_of(print_env()), "/fixed/bin:/usr/bin:/bin");
  EXPECT_EQ(asks(), answered_after) << "a kept answer is not asked for again";
  std::lock_guard lock(m);
  ASSERT_GE(limits.size(), 3u);
  EXPECT_EQ(limits.front(), 250ms);
  for (std::size_t i = 1; i < limits.size(); ++i) EXPECT_EQ(limits[i], 0ms) << i;
}

// On a thread that works the tool PATH out, tool_path() is the environment's and
// the provider is not asked.
TEST_F(PlatformToolPath, AProbeThreadGetsTheEnvironmentsPath) {
  ScopedEnv p("PATH", "/usr/bin:/bin");
  std::atomic<int> asks{0};
  install_tool_path_provider([&](std::chrono::milliseconds) -> std::optional<std::string> {
    ++asks;
    return "/fixed/bin:/usr/bin:/bin";
  });
  {
    ToolPathProbeScope scope;
    EXPECT_EQ(tool_path(), "/usr/bin:/bin");
    EXPECT_EQ(child_path_of(print_env()), "/usr/bin:/bin");
  }
  EXPECT_EQ(asks.load(), 0);
  EXPECT_EQ(tool_path(), "/fixed/bin:/usr/bin:/bin");
  EXPECT_EQ(asks.load(), 1);
}

TEST_F(PlatformToolPath, NoPathAnywhereGivesTheChildNone) {
  ScopedEnv p("PATH", std::nullopt);
  EXPECT_EQ(tool_path(), "");
  EXPECT_EQ(child_path_of(print_env()), std::nullopt);
}

}  // namespace
}  // namespace platform
