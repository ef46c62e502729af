#include "src/workspace/runner/run_streaming.h"

#include <gtest/gtest.h>

#include "src/workspace/runner/job_log_signal.h"
#include "support/temp_dir.h"
#include "ui/signal.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

TEST(RunStreaming, LinesReachTheSignalLogAsTheProgramRuns) {
  ui::TestHost host;
  test::TempDir dir;
  const fs::path tool = dir.write("tool", "#!/bin/bash\necho one\nprintf '\\e[33mtwo\\e[0m\\r\\n'\necho three >&2\nexit 2\n");
  fs::permissions(tool, fs::perms::owner_all);
  JobLines lines = ui::make_signal(JobLogLines{"earlier line"});
  const JobLog log = signal_job_log(lines);
  const Status outcome = test::run_task_to_end(host, run_streaming({{tool.string()}}, "tool", log));
  EXPECT_EQ(outcome.error(), "tool exited with code 2");
  std::vector<std::string> got = lines.peek().lines();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "earlier line");
  std::sort(got.begin() + 1, got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"earlier line", "one", "three", "two"}));
  EXPECT_EQ(log.lines(), lines.peek());
}

TEST(RunStreaming, MissingProgramLeavesTheLogEmpty) {
  ui::TestHost host;
  const JobLog log = JobLog::in_memory();
  const Status outcome = test::run_task_to_end(host, run_streaming({{"mq-missing-tool"}}, "installer", log));
  EXPECT_EQ(outcome.error(), "Could not start installer: No such file or directory (os error 2)");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace mq
