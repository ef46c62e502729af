#include "ui/blocking_pool.h"

#include <system_error>
#include <thread>

namespace ui {

void WorkerPool::submit(std::function<void()> job, JobTurn turn) {
  std::unique_lock lock(mutex_);
  jobs_.emplace(std::pair{turn, sequence_++}, std::move(job));
  if (static_cast<int>(jobs_.size()) <= idle_ || threads_ >= max_threads_) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    lock.lock();
    --threads_;
    // With no thread left nobody takes the queue: the jobs in it (this one; the
    // callers before found the same) run here.
    if (threads_ > 0) {
      lock.unlock();
      wake_.notify_one();  // an idle one, if any, takes it
      return;
    }
    // One may hand in more, which this loop then takes too.
    while (!jobs_.empty()) {
      std::function<void()> next = take();
      lock.unlock();
      next();
      lock.lock();
    }
  }
}

std::function<void()> WorkerPool::take() {
  auto first = jobs_.begin();
  std::function<void()> job = std::move(first->second);
  jobs_.erase(first);
  return job;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const auto has_job = [&] { return !jobs_.empty(); };
    bool got = true;
    if (idle_life_) {
      got = wake_.wait_for(lock, *idle_life_, has_job);
    } else {
      wake_.wait(lock, has_job);
    }
    --idle_;
    if (!got) {
      --threads_;
      return;
    }
    std::function<void()> job = take();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

void run_on_blocking_pool(std::function<void()> job) {
  // Never destroyed: detached threads may still wait on it while the process ends.
  static WorkerPool* const pool = new WorkerPool(128, std::chrono::seconds(10));
  pool->submit(std::move(job));
}

}  // namespace ui
