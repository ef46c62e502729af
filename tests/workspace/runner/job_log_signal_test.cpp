#include "src/workspace/runner/job_log_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/headless.h"
#include "ui/signal.h"

namespace mq {
namespace {

TEST(SignalJobLog, EveryLineNotifiesTheReaders) {
  ui::TestHost host;
  JobLines lines = ui::make_signal(JobLogLines{});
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

TEST(SignalJobLog, ABatchOfLinesIsOneAppendInOrder) {
  ui::TestHost host;
  JobLines lines = ui::make_signal(JobLogLines{"zero"});
  const std::uint64_t mark = lines.peek().mark();
  int runs = 0;
  ui::make_effect([&] {
    ++runs;
    (void)lines.read();
  });
  host.settle();
  const int first = runs;
  const JobLog log = signal_job_log(lines);
  log.append_lines({"one", "two", "three"});
  log.append_lines({});
  host.settle();
  EXPECT_EQ(runs, first + 1);
  EXPECT_EQ(lines.peek(), (std::vector<std::string>{"zero", "one", "two", "three"}));
  EXPECT_EQ(lines.peek().mark(), mark);  // readers see a log that only grew
}

TEST(JobLogLines, OnlyAnAppendKeepsTheMark) {
  JobLogLines log{"one", "two"};
  const std::uint64_t first = log.mark();
  EXPECT_NE(first, 0u);
  log.push_back("three");
  EXPECT_EQ(log.mark(), first);
  EXPECT_EQ(log, (std::vector<std::string>{"one", "two", "three"}));

  // Every other change, also one that leaves the same lines, gives a new mark.
  std::vector<std::uint64_t> seen{first};
  auto fresh = [&seen](std::uint64_t mark) {
    const bool is_new = std::find(seen.begin(), seen.end(), mark) == seen.end();
    seen.push_back(mark);
    return is_new;
  };
  log.pop_back();
  EXPECT_TRUE(fresh(log.mark()));
  EXPECT_EQ(log, (std::vector<std::string>{"one", "two"}));
  log.push_back("three");
  EXPECT_EQ(log.mark(), seen.back());
  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fresh(log.mark()));
  log = std::vector<std::string>{"one", "two", "three"};
  EXPECT_TRUE(fresh(log.mark()));

  // No two values share a mark: a copy gets its own, and the value moved from a
  // new one as it is emptied.
  const JobLogLines copy = log;
  EXPECT_EQ(copy, log);
  EXPECT_TRUE(fresh(copy.mark()));
  JobLogLines assigned;
  assigned = log;
  EXPECT_TRUE(fresh(assigned.mark()));
  const std::uint64_t before_move = log.mark();
  JobLogLines moved = std::move(log);
  EXPECT_EQ(moved.mark(), before_move);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(log.empty());  // what a move leaves is an empty log
  EXPECT_TRUE(fresh(log.mark()));
  JobLogLines target{"other"};
  target = std::move(moved);
  EXPECT_EQ(target.mark(), before_move);
  EXPECT_EQ(target, copy);
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(fresh(moved.mark()));
}

}  // namespace
}  // namespace mq
