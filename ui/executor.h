// Executors: where the UI thread's jobs and timers run. The window uses the Qt
// event loop (platform/qt), `mcp` a single-thread loop, and tests a manual executor
// whose clock only moves when the test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace ui {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
using TimePoint = Clock::time_point;
using Job = std::function<void()>;

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs `job` on the loop's thread in a later turn. Safe from any thread.
  virtual void post(Job job) = 0;
  // Runs `job` once `delay` has passed on this executor's clock. Safe from any thread.
  virtual void post_after(Duration delay, Job job) = 0;
  // This executor's clock.
  virtual TimePoint now() const = 0;

  // Bracket work handed to another thread that will come back through post():
  // the manual executor waits for it instead of declaring itself idle.
  virtual void outside_work_begins() {}
  virtual void outside_work_ends() {}
};

// Jobs and timers kept in order: timers by due time, then by the order they were
// set, so two timers due at once fire as they were set.
class JobQueue {
 public:
  void push(Job job);
  void push_timer(TimePoint due, Job job);
  // Takes the next ready job, or nothing.
  bool pop(Job& out);
  // Takes the first timer due at or before `until`.
  bool pop_timer(TimePoint until, Job& out, TimePoint& due);
  bool has_jobs() const { return !jobs_.empty(); }
  bool next_timer(TimePoint& due) const;

 private:
  std::deque<Job> jobs_;
  std::multimap<std::pair<TimePoint, std::uint64_t>, Job> timers_;
  std::uint64_t timer_seq_ = 0;
};

// Test executor: nothing runs until the test asks; time is virtual and moves only
// with advance(), so a task that sleeps 2 s is tested without waiting.
class ManualExecutor final : public Executor {
 public:
  void post(Job job) override;
  void post_after(Duration delay, Job job) override;
  TimePoint now() const override;
  void outside_work_begins() override;
  void outside_work_ends() override;

  // Runs jobs until none is queued and no outside work is pending (it waits for
  // blocking work to come back; it never fires a timer). Returns the jobs run.
  std::size_t run_until_idle();
  // Runs the jobs queued now and those they queue, without waiting for outside work.
  std::size_t run_ready();
  // Moves the clock forward by `by`, firing due timers in order, and running the
  // jobs each of them queues, before and after.
  void advance(Duration by);
  // Jobs currently queued (not counting timers).
  bool has_jobs() const;
  std::size_t pending_timers() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  JobQueue queue_;
  TimePoint now_{};
  int outside_ = 0;
  std::size_t timers_ = 0;
};

// A single-thread loop on the calling thread, with real time (the `mcp` mode).
class LoopExecutor final : public Executor {
 public:
  void post(Job job) override;
  void post_after(Duration delay, Job job) override;
  TimePoint now() const override;

  // Runs jobs and timers on this thread until `done()` holds (checked after each
  // job) or quit() is called.
  void run_until(const std::function<bool()>& done);
  void run();
  void quit();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  JobQueue queue_;
  bool quit_ = false;
};

}  // namespace ui
