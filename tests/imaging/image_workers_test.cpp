#include "src/imaging/image_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mq {
namespace {

// More jobs than workers, one of them failing: every result reaches its own
// future, and the failure reaches its caller instead of ending a worker.
TEST(ImageWorkers, ResultsAndFailuresReachTheirFutures) {
  std::vector<std::future<int>> done;
  for (int i = 0; i < 200; ++i) done.push_back(image_work([i] { return i * i; }));
  auto failing = image_work([]() -> int { throw std::runtime_error("broken"); });
  for (int i = 0; i < 200; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)].get(), i * i);
  EXPECT_THROW(failing.get(), std::runtime_error);
  // The workers are still there after the failure.
  EXPECT_EQ(image_work([] { return 7; }).get(), 7);
}

// Every worker held but one, which then finds a queue of jobs of several turns:
// it takes the lowest turn first, jobs of one turn in the order they came, and
// work without a turn last. A run relies on this to make the screen it writes
// next before the ones it makes ahead.
TEST(ImageWorkers, TheLowestTurnGoesFirst) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::promise<void>> release(workers);
  std::atomic<unsigned> holding{0};
  std::vector<std::future<void>> held;
  for (unsigned i = 0; i < workers; ++i) {
    held.push_back(image_work([&holding, go = release[i].get_future().share()] {
      ++holding;
      go.wait();
    }));
  }
  while (holding.load() < workers) std::this_thread::yield();

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::future<void>> queued;
  struct Job {
    int id;
    ImageTurn turn;
  };
  for (const Job& job : {Job{1, 5}, Job{2, 1}, Job{3, kNoTurn}, Job{4, 3}, Job{5, 1}}) {
    queued.push_back(image_work(
        [&, id = job.id] {
          std::lock_guard lock(mutex);
          order.push_back(id);
        },
        job.turn));
  }
  release[0].set_value();
  for (auto& q : queued) q.get();
  EXPECT_EQ(order, (std::vector<int>{2, 5, 4, 1, 3}));
  for (unsigned i = 1; i < workers; ++i) release[i].set_value();
  for (auto& h : held) h.get();
}

// A job's turn comes forward by the share of its screen's time it keeps one
// worker busy: a job of a screen's work over the workers goes one screen ahead.
TEST(ImageWorkers, ALongJobGoesAheadOfItsScreenByTheTimeItTakes) {
  const std::uint64_t workers = image_worker_count();
  const ImageTurn third = screen_turn(2);
  const std::uint64_t screen = 1'000'000 * workers;
  struct Case {
    const char* what;
    ImageTurn turn;
    std::uint64_t job;
    std::uint64_t screen;
    ImageTurn expected;
  };
  const Case cases[] = {
      {"no work", third, 0, screen, third},
      {"a screen's share of one worker", third, 1'000'000, screen, third - kStepsPerScreen},
      {"half of that", third, 500'000, screen, third - kStepsPerScreen / 2},
      {"more than the room below the first screen", screen_turn(0), screen * 4096, screen, 0},
      {"a screen of no work", third, 5, 0, third},
      {"work without a turn", kNoTurn, 1'000'000, screen, kNoTurn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(turn_ahead(c.turn, c.job, c.screen), c.expected) << c.what;
  }
  // The room below the first screen holds the most any job goes ahead.
  EXPECT_EQ(turn_ahead(screen_turn(0), screen * kMostScreensAhead, screen), 0u);
  EXPECT_GT(turn_ahead(screen_turn(0), screen, screen), 0u);
}

}  // namespace
}  // namespace mq
