#include "src/imaging/image_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace mq {
namespace {

class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        std::thread([this] { serve(); }).detach();
        ++started_;
      } catch (const std::system_error&) {
        break;  // fewer workers; with none, jobs run on their callers
      }
    }
  }

  void run(std::function<void()> job) {
    if (started_ == 0) {
      job();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  unsigned started_ = 0;
};

}  // namespace

void run_on_image_workers(std::function<void()> job) {
  // Made on first use and never destroyed: the workers wait for jobs for as long
  // as the process lives, and none can be left holding a destroyed queue at exit.
  static Workers* const workers = new Workers(std::max(1u, std::thread::hardware_concurrency()));
  workers->run(std::move(job));
}

}  // namespace mq
