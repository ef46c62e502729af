#include "ui/blocking_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ui {
namespace {

constexpr int kMaxThreads = 128;
constexpr auto kIdleLife = std::chrono::seconds(10);

class BlockingPool {
 public:
  void submit(std::function<void()> job) {
    bool start_thread = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      if (static_cast<int>(jobs_.size()) > idle_ && threads_ < kMaxThreads) {
        ++threads_;
        start_thread = true;
      }
    }
    if (start_thread) {
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool got = wake_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;
  int threads_ = 0;
};

// Never destroyed: detached threads may still wait on it while the process ends.
BlockingPool& pool() {
  static BlockingPool* instance = new BlockingPool();
  return *instance;
}

}  // namespace

void run_on_blocking_pool(std::function<void()> job) { pool().submit(std::move(job)); }

}  // namespace ui
