/*
 * Checks that a line appended through a signal-backed job log, or through a copy of that log,
 * reruns an effect that reads the line list; the host settles after each append so that each rerun
 * is counted by itself.
 */
#include "src/workspace/jobs/job_log_signal.h"

#include <gtest/gtest.h>

#include "ui/headless.h"
#include "ui/signal.h"

namespace mq {
namespace {

TEST(SignalJobLog, EveryLineNotifiesTheReaders) {
  ui::TestHost host;
  JobLines lines = ui::make_signal(std::vector<std::string>{});
  int runs = 0;
  std::size_t seen = 0;
  ui::make_effect([&] {
    ++runs;
    seen = lines.read().size();
  });
  host.settle();
  const int first = runs;
  const JobLog log = signal_job_log(lines);
  const JobLog copy = log;
  append_job_log(log, "one");
  host.settle();
  append_job_log(copy, "two");
  host.settle();
  EXPECT_EQ(runs, first + 2);
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(lines.peek(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log.lines(), lines.peek());
}

}  // namespace
}  // namespace mq
