#include "src/imaging/image_workers.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "ui/blocking_pool.h"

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

// Jobs handed in and not yet ended.
std::atomic<std::size_t> unfinished{0};

ui::WorkerPool* make_workers() {
  keep_large_buffers();
  return new ui::WorkerPool(static_cast<int>(image_worker_count()), std::nullopt);
}

}  // namespace

unsigned image_worker_count() {
  // Asked of the system once: the pool is made with this many workers and keeps them.
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

ImageTurn turn_ahead(ImageTurn turn, std::uint64_t job_pixels, std::uint64_t screen_pixels) {
  if (turn == kNoTurn || screen_pixels == 0) return turn;
  // Steps: job / (screen / workers) screens; long double holds the product of
  // two pixel counts, which std::uint64_t may not.
  const long double screens =
      static_cast<long double>(job_pixels) * image_worker_count() / screen_pixels;
  const auto steps =
      static_cast<ImageTurn>(std::min<long double>(screens, kMostScreensAhead) * kStepsPerScreen);
  return turn > steps ? turn - steps : 0;
}

namespace detail {

void image_job_handed_in() { unfinished.fetch_add(1); }

void image_job_ended() { unfinished.fetch_sub(1); }

void submit_to_image_workers(std::function<void()> job, ImageTurn turn) {
  // Made on first use and never destroyed: the workers wait for jobs for as long
  // as the process lives, and none can be left holding a destroyed queue at exit.
  static ui::WorkerPool* const workers = make_workers();
  workers->submit(std::move(job), turn);
}

}  // namespace detail

void run_on_image_workers(std::function<void()> job, ImageTurn turn) {
  detail::image_job_handed_in();
  // A job must not throw; the count stays right even when one does.
  struct Ends {
    ~Ends() { detail::image_job_ended(); }
  };
  detail::submit_to_image_workers(
      [job = std::move(job)] {
        const Ends ends;
        job();
      },
      turn);
}

std::size_t image_jobs_unfinished() { return unfinished.load(); }

}  // namespace mq
