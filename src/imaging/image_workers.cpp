#include "src/imaging/image_workers.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mq {

namespace {

// Image work allocates and frees buffers of many megabytes (decoded screenshots,
// canvases, cut sizes, encoded files) over and over. By default each of them is a
// fresh mapping whose pages the kernel zeroes on first touch and takes back on
// free; kept in the heap instead, a freed buffer is reused as it is.
void keep_large_buffers() {
#if defined(__GLIBC__)
  // The most the allocator takes (half its heap size); past the largest canvas.
  constexpr int kLargest = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargest);
  mallopt(M_TRIM_THRESHOLD, 8 * kLargest);
#endif
}

// One thread per core taking the queued job of the lowest turn. Threads start
// when a job finds none free and then wait for work as long as the process lives.
class Workers {
 public:
  explicit Workers(unsigned count) : max_threads_(count) {}

  void submit(std::function<void()> job, ImageTurn turn) {
    std::unique_lock lock(mutex_);
    jobs_.emplace(std::pair{turn, sequence_++}, std::move(job));
    if (jobs_.size() <= idle_ || threads_ >= max_threads_) {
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
      if (threads_ > 0) {
        lock.unlock();
        wake_.notify_one();
        return;
      }
      // No thread takes the queue: the jobs in it run here, in their order (one
      // may hand in more, which this loop then takes too).
      while (!jobs_.empty()) {
        std::function<void()> next = take();
        lock.unlock();
        next();
        lock.lock();
      }
    }
  }

 private:
  std::function<void()> take() {
    auto first = jobs_.begin();
    std::function<void()> job = std::move(first->second);
    jobs_.erase(first);
    return job;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      --idle_;
      std::function<void()> job = take();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the next wait
      lock.lock();
    }
  }

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<ImageTurn, std::uint64_t>, std::function<void()>> jobs_;
  std::uint64_t sequence_ = 0;
  std::size_t idle_ = 0;
  unsigned threads_ = 0;
};

Workers* make_workers() {
  keep_large_buffers();
  return new Workers(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void run_on_image_workers(std::function<void()> job, ImageTurn turn) {
  // Made on first use and never destroyed: the workers wait for jobs for as long
  // as the process lives, and none can be left holding a destroyed queue at exit.
  static Workers* const workers = make_workers();
  workers->submit(std::move(job), turn);
}

}  // namespace mq
