// The PATH fix: the pure rule and the part that reads and sets the environment.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <cstdlib>

#include "platform/process.h"
#include "platform/tool_path.h"
#include "src/core/log.h"
#include "src/core/text.h"
#include "src/app/toolpath.h"
#include "support/temp_dir.h"

namespace {

using mq::test::ScopedEnv;
using mq::test::TempDir;

// Checks how the PATH for child tools is built from the current value, a cargo folder and a login
// shell's answer, and how it reaches the process. The table tests call the pure functions; the
// FixPathEnv tests change the real environment, run the fix, then compare PATH and the log lines
// their sink caught. The InstalledToolPath tests hold the probe open with promises, so the test
// decides when the login shell answers. The last test covers log levels and the sink's threshold.
TEST(ToolPath, FixedPathTable) {
  struct Case {
    const char* what;
    std::string current;
    std::optional<std::filesystem::path> cargo;
    std::optional<std::string> login;
    std::string expected;
  };
  // Order is cargo, then login entries, then the current ones, and the first spelling of a folder
  // wins. For "/a::/b::" the entries are "/a", "", "/b", "", "", of which one empty entry stays,
  // giving "/a::/b".
  const Case cases[] = {
      {"cargo moves to the front", "/usr/bin:/c/bin:/bin", "/c/bin", {}, "/c/bin:/usr/bin:/bin"},
      {"already first: unchanged", "/c/bin:/usr/bin", "/c/bin", {}, "/c/bin:/usr/bin"},
      {"duplicate with a trailing separator", "/usr/bin:/usr/bin/:/bin", {}, {}, "/usr/bin:/bin"},
      {"cargo with a trailing separator is the same folder", "/c/bin/:/bin", "/c/bin", {}, "/c/bin:/bin"},
      {"login shell entries come after cargo", "/usr/bin", "/c/bin", "/opt/x:/usr/bin", "/c/bin:/opt/x:/usr/bin"},
      {"letter case matters", "/Usr/bin:/usr/bin", {}, {}, "/Usr/bin:/usr/bin"},
      {"empty entries kept once", "/a::/b::", {}, {}, "/a::/b"},
      {"nothing set", "", {}, {}, ""},
      {"an entry with a colon cannot be joined", "/usr/bin", "/odd:name/bin", {}, "/usr/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mq::fixed_tool_path(c.current, c.cargo, c.login), c.expected) << c.what;
  }
}

TEST(ToolPath, CargoBinCandidate) {
  EXPECT_EQ(mq::cargo_bin_candidate(std::string("/opt/cargo"), std::filesystem::path("/home/me")),
            std::filesystem::path("/opt/cargo/bin"));
  EXPECT_EQ(mq::cargo_bin_candidate(std::nullopt, std::filesystem::path("/home/me")),
            std::filesystem::path("/home/me/.cargo/bin"));
  EXPECT_EQ(mq::cargo_bin_candidate(std::nullopt, std::nullopt), std::nullopt);
}

struct Captured {
  std::vector<std::string> lines;
};

class FixPathEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    mq::set_log_sink([this](mq::LogLevel, std::string_view target, std::string_view message) {
      log.lines.push_back(std::string(target) + ": " + std::string(message));
    });
  }
  // The sink holds this fixture's address, so it has to go before log is destroyed.
  void TearDown() override { mq::set_log_sink(nullptr); }
  static std::string path() { return std::getenv("PATH") ? std::getenv("PATH") : "<unset>"; }
  Captured log;
  TempDir dir;
};

TEST_F(FixPathEnv, MovesCargoToTheFrontAndLogs) {
  auto bin = dir / "cargo" / "bin";
  std::filesystem::create_directories(bin);
  ScopedEnv cargo("CARGO_HOME", (dir / "cargo").string());
  ScopedEnv p("PATH", "/usr/bin:" + bin.string());
  mq::fix_path_env([] { return std::optional<std::string>(); });
  EXPECT_EQ(path(), bin.string() + ":/usr/bin");
  EXPECT_EQ(log.lines, std::vector<std::string>{"marquelind::toolpath: PATH for tools: " + bin.string() + ":/usr/bin"});
}

TEST_F(FixPathEnv, UnchangedIsNeitherSetNorLogged) {
  auto bin = dir / ".cargo" / "bin";
  std::filesystem::create_directories(bin);
  ScopedEnv cargo("CARGO_HOME", std::nullopt);
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv p("PATH", bin.string() + ":/usr/bin");
  // The probe, HOME's .cargo/bin and PATH all name the same folder, so the joined result equals
  // the current value.
  mq::fix_path_env([bin] { return std::optional<std::string>(bin.string()); });
  EXPECT_EQ(path(), bin.string() + ":/usr/bin");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(FixPathEnv, CargoHomeWithoutBinStillDropsDuplicates) {
  ScopedEnv cargo("CARGO_HOME", dir.path().string());  // no "bin" inside
  ScopedEnv p("PATH", "/usr/bin:/bin:/usr/bin/");
  mq::fix_path_env(nullptr);
  EXPECT_EQ(path(), "/usr/bin:/bin");
  ASSERT_EQ(log.lines.size(), 1u);
}

TEST_F(FixPathEnv, NoHomeAndNoCargoHome) {
  ScopedEnv cargo("CARGO_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv p("PATH", "/usr/bin");
  mq::fix_path_env([] { return std::optional<std::string>("/opt/tools:/usr/bin"); });
  EXPECT_EQ(path(), "/opt/tools:/usr/bin");
}

// The probe starts on its own thread without waiting for apply(), and its answer
// is applied once, by the first apply().
TEST_F(FixPathEnv, BackgroundProbeStartsAtOnceAndIsAppliedOnce) {
  ScopedEnv cargo("CARGO_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv p("PATH", "/usr/bin");
  std::promise<void> started;
  std::atomic<int> probes{0};
  // The probe uses started and probes by reference from another thread, so both are declared
  // before tool_path and outlive it.
  mq::BackgroundToolPath tool_path([&] {
    ++probes;
    started.set_value();
    return std::optional<std::string>("/opt/tools:/usr/bin");
  });
  started.get_future().wait();  // returns only because the probe runs already
  EXPECT_EQ(path(), "/usr/bin");
  tool_path.apply();
  EXPECT_EQ(path(), "/opt/tools:/usr/bin");
  // Puts the old value back, so a second apply() that set PATH again would show up below.
  setenv("PATH", "/usr/bin", 1);
  tool_path.apply();
  EXPECT_EQ(path(), "/usr/bin");
  EXPECT_EQ(probes.load(), 1);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(FixPathEnv, BackgroundWithoutAProbeStillFixesCargo) {
  auto bin = dir / "cargo" / "bin";
  std::filesystem::create_directories(bin);
  ScopedEnv cargo("CARGO_HOME", (dir / "cargo").string());
  ScopedEnv p("PATH", "/usr/bin");
  mq::BackgroundToolPath tool_path(nullptr);
  tool_path.apply();
  EXPECT_EQ(path(), bin.string() + ":/usr/bin");
}

// The PATH line of a child's environment.
std::string child_path() {
  // env prints the environment it was given, so this shows what the child really got. Failures
  // come back as text, which a failed comparison then prints.
  auto r = platform::run_process({{"/usr/bin/env"}});
  if (!r.ok()) return "<failed: " + r.error() + ">";
  for (std::string_view line : mq::split_lines(r->out)) {
    if (mq::starts_with(line, "PATH=")) return std::string(line.substr(5));
  }
  return "<none>";
}

// A login shell probe that answers once the test releases it, and notes the PATH
// its own child got.
struct HeldProbe {
  std::promise<void> started;
  std::promise<std::optional<std::string>> release;
  // Built from release, which therefore has to be declared first; get_future() may be called only
  // once per promise.
  std::shared_future<std::optional<std::string>> released = release.get_future().share();
  // Written by the probe's thread without a lock, so read it only once the probe's answer has been
  // seen or its thread has ended.
  std::string own_child_path;
  std::function<std::optional<std::string>()> function() {
    // Keeps this, so the HeldProbe must stay in place and outlive whatever runs the function.
    return [this] {
      started.set_value();
      // Starts a child before answering. If that child waited for the tool PATH, the probe would
      // be waiting for itself.
      own_child_path = child_path();
      return released.get();
    };
  }
};

class InstalledToolPath : public FixPathEnv {
 protected:
  void TearDown() override {
    // The provider still answers after its BackgroundToolPath is gone, so without this the next
    // test's children would get this PATH.
    platform::install_tool_path_provider(nullptr);
    FixPathEnv::TearDown();
  }
};

// Installed, the fix reaches children through the tool PATH while the environment
// keeps its own; the probe's own shell is not held up by the PATH it works out.
TEST_F(InstalledToolPath, ChildrenGetTheFixAndTheEnvironmentIsLeftAlone) {
  ScopedEnv cargo("CARGO_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv p("PATH", "/usr/bin:/bin");
  HeldProbe held;
  mq::BackgroundToolPath tool_path(held.function());
  tool_path.install(std::chrono::seconds(10));  // a bound for a fault (the probe waiting for itself), not a wait
  // Runs on its own thread because the child's start waits for the probe, which is released only
  // below.
  auto child = std::async(std::launch::async, child_path);
  held.started.get_future().wait();
  held.release.set_value("/opt/tools:/usr/bin");
  EXPECT_EQ(child.get(), "/opt/tools:/usr/bin:/bin");
  EXPECT_EQ(platform::tool_path(), "/opt/tools:/usr/bin:/bin");
  EXPECT_EQ(held.own_child_path, "/usr/bin:/bin");
  EXPECT_EQ(path(), "/usr/bin:/bin");
  EXPECT_EQ(log.lines, std::vector<std::string>{"marquelind::toolpath: PATH for tools: /opt/tools:/usr/bin:/bin"});
}

// The wait for a probe that has not answered ends at the limit given, and the
// environment is read at install(), not when the probe answers.
TEST_F(InstalledToolPath, AProbeLateForTheLimitLeavesTheEnvironmentsPathUntilItAnswers) {
  auto bin = dir / "cargo" / "bin";
  std::filesystem::create_directories(bin);
  ScopedEnv cargo("CARGO_HOME", (dir / "cargo").string());
  ScopedEnv p("PATH", "/usr/bin");
  HeldProbe held;
  {
    mq::BackgroundToolPath tool_path(held.function());
    // The probe cannot answer before release is set, so this 1 ms limit is sure to run out.
    tool_path.install(std::chrono::milliseconds(1));
    held.started.get_future().wait();
    EXPECT_EQ(platform::tool_path(), "/usr/bin");
    // Must come inside the block, since leaving it waits for the probe, which waits for this
    // value.
    held.release.set_value("/opt/tools");
  }  // waits for the probe to end
  EXPECT_EQ(held.own_child_path, "/usr/bin");
  setenv("PATH", "/changed/later", 1);
  // Cargo, login answer, then "/usr/bin" as read at install(); the later "/changed/later" plays no
  // part.
  EXPECT_EQ(platform::tool_path(), bin.string() + ":/opt/tools:/usr/bin");
  EXPECT_EQ(path(), "/changed/later");
}

TEST(ConsoleLog, LevelFromTheEnvironmentValue) {
  struct Case {
    std::optional<std::string_view> value;
    mq::LogLevel level;
  };
  // Unset, empty and unknown words all fall back to Error; " DEBUG " shows that spaces and letter
  // case are ignored.
  for (const Case& c : {Case{std::nullopt, mq::LogLevel::Error}, Case{"", mq::LogLevel::Error},
                        Case{"info", mq::LogLevel::Info}, Case{" DEBUG ", mq::LogLevel::Debug},
                        Case{"off", mq::LogLevel::Off}, Case{"verbose", mq::LogLevel::Error}}) {
    EXPECT_EQ(mq::parse_log_level(c.value), c.level) << (c.value ? *c.value : "unset");
  }
  std::vector<std::string> seen;
  // With Warn as the threshold, Info is dropped and Error passes. The sink refers to seen, so it
  // is removed before seen is destroyed.
  mq::set_log_sink([&](mq::LogLevel, std::string_view, std::string_view m) { seen.emplace_back(m); },
                   mq::LogLevel::Warn);
  mq::log_event(mq::LogLevel::Info, "t", "quiet");
  mq::log_event(mq::LogLevel::Error, "t", "loud");
  mq::set_log_sink(nullptr);
  mq::log_event(mq::LogLevel::Error, "t", "nowhere");
  EXPECT_EQ(seen, std::vector<std::string>{"loud"});
}

}  // namespace
