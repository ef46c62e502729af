#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "ui/blocking_pool.h"

namespace {

// Jobs start in the order they were handed in: one thread shows it as the order
// they ran in. A pool that never lets a thread go still runs a job handed in
// after it went quiet.
TEST(WorkerPool, RunsJobsInTheOrderHandedIn) {
  ui::WorkerPool* pool = new ui::WorkerPool(1, std::nullopt);  // lives on, as its threads do
  std::mutex mutex;
  std::vector<int> ran;
  std::promise<void> all_ran;
  constexpr int kJobs = 50;
  for (int i = 0; i < kJobs; ++i) {
    pool->submit([&, i] {
      std::lock_guard lock(mutex);
      ran.push_back(i);
      if (i == kJobs - 1) all_ran.set_value();
    });
  }
  all_ran.get_future().wait();
  std::vector<int> expected;
  for (int i = 0; i < kJobs; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);

  std::promise<int> later;
  pool->submit([&] { later.set_value(7); });
  EXPECT_EQ(later.get_future().get(), 7);
}

}  // namespace
