/*
 * Keeps jobs and timers in order and runs them, either on a clock that a test moves or in a
 * blocking loop on the real one. JobQueue has no lock of its own: both executors hold their mutex
 * around calls to it. A job is moved out under that lock and run after its release, so it may
 * itself post, set a timer or read the clock without a deadlock.
 */
#include "ui/executor.h"

namespace ui {

void JobQueue::push(Job job) { jobs_.push_back(std::move(job)); }

void JobQueue::push_timer(TimePoint due, Job job) {
  timers_.emplace(std::make_pair(due, timer_seq_++), std::move(job));
}

bool JobQueue::pop(Job& out) {
  if (jobs_.empty()) return false;
  out = std::move(jobs_.front());
  jobs_.pop_front();
  return true;
}

bool JobQueue::pop_timer(TimePoint until, Job& out, TimePoint& due) {
  if (timers_.empty()) return false;
  auto first = timers_.begin();
  if (first->first.first > until) return false;
  due = first->first.first;
  out = std::move(first->second);
  timers_.erase(first);
  return true;
}

bool JobQueue::next_timer(TimePoint& due) const {
  if (timers_.empty()) return false;
  due = timers_.begin()->first.first;
  return true;
}

// --- ManualExecutor ---------------------------------------------------------

void ManualExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push(std::move(job));
  }
  wake_.notify_all();
}

void ManualExecutor::post_after(Duration delay, Job job) {
  std::lock_guard lock(mutex_);
  queue_.push_timer(now_ + delay, std::move(job));
  ++timers_;
}

TimePoint ManualExecutor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualExecutor::outside_work_begins() {
  std::lock_guard lock(mutex_);
  ++outside_;
}

// Call this after the post() that brings the result back: with the count at 0 and nothing queued,
// run_until_idle returns and leaves a later job unrun.
void ManualExecutor::outside_work_ends() {
  {
    std::lock_guard lock(mutex_);
    --outside_;
  }
  wake_.notify_all();
}

std::size_t ManualExecutor::run_until_idle() {
  std::size_t ran = 0;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return queue_.has_jobs() || outside_ == 0; });
      // The wait also ends with an empty queue once outside_ is 0; the failed pop is then the way
      // out.
      if (!queue_.pop(job)) return ran;
    }
    job();
    ++ran;
  }
}

std::size_t ManualExecutor::run_ready() {
  std::size_t ran = 0;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.pop(job)) return ran;
    }
    job();
    ++ran;
  }
}

void ManualExecutor::advance(Duration by) {
  run_until_idle();
  TimePoint target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  // With the clock at 0 s and `by` 5 s, a timer at 2 s may set another for 2 s later: due at 4 s,
  // it fires in this same call. One due at 6 s stays.
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      TimePoint due;
      if (!queue_.pop_timer(target, job, due)) break;
      --timers_;
      // A negative delay gives a due time in the past; the clock must not go back for it.
      if (due > now_) now_ = due;
    }
    job();
    run_until_idle();
  }
  {
    std::lock_guard lock(mutex_);
    now_ = target;
  }
  run_until_idle();
}

bool ManualExecutor::has_jobs() const {
  std::lock_guard lock(mutex_);
  return queue_.has_jobs();
}

std::size_t ManualExecutor::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_;
}

// --- LoopExecutor -----------------------------------------------------------

void LoopExecutor::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push(std::move(job));
  }
  wake_.notify_all();
}

void LoopExecutor::post_after(Duration delay, Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_timer(Clock::now() + delay, std::move(job));
  }
  wake_.notify_all();
}

TimePoint LoopExecutor::now() const { return Clock::now(); }

void LoopExecutor::run_until(const std::function<bool()>& done) {
  for (;;) {
    if (done && done()) return;
    Job job;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (quit_) {
          // Cleared so that the loop can run again; a quit() made beforehand ends the next run at
          // once.
          quit_ = false;
          return;
        }
        if (queue_.pop(job)) break;
        TimePoint due;
        if (queue_.pop_timer(Clock::now(), job, due)) break;
        if (queue_.next_timer(due)) {
          // A new job, an earlier timer or quit() also ends this wait, so everything is checked
          // afresh.
          wake_.wait_until(lock, due);
        } else {
          wake_.wait(lock);
        }
      }
    }
    job();
  }
}

void LoopExecutor::run() { run_until(nullptr); }

void LoopExecutor::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

}  // namespace ui
