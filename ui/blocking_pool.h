// Pools of detached threads that take jobs from one queue, by turn and then in the
// order they were handed in. The blocking pool: threads for file scans, image work and external
// programs, so that the UI thread never waits on them. It grows when every thread
// is busy (a build may hold one for minutes) and idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ui {

// Which job a free thread takes first: the lowest turn; jobs of one turn in the
// order they were handed in. Jobs handed in without a turn go after every turn.
using JobTurn = std::uint64_t;
inline constexpr JobTurn kNoTurn = std::numeric_limits<JobTurn>::max();

// A thread is started when a job finds every thread busy, up to `max_threads`;
// an idle thread ends after `idle_life`, or never without one. When no thread can
// be started and none is left, the job runs at once on the caller. Meant to live
// as long as the process: its threads may still wait on it while the process ends.
class WorkerPool {
 public:
  WorkerPool(int max_threads, std::optional<std::chrono::seconds> idle_life)
      : max_threads_(max_threads), idle_life_(idle_life) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job, JobTurn turn = kNoTurn);

 private:
  void work();
  std::function<void()> take();  // the first job; the lock held

  const int max_threads_;
  const std::optional<std::chrono::seconds> idle_life_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<JobTurn, std::uint64_t>, std::function<void()>> jobs_;
  std::uint64_t sequence_ = 0;
  int idle_ = 0;
  int threads_ = 0;
};

// Runs `job` on a pool thread. The job must own what it uses (copies, not
// references into UI state). Threads are detached: the process may end while a
// job still runs.
void run_on_blocking_pool(std::function<void()> job);

}  // namespace ui
