#include "src/imaging/image_workers.h"

#include <malloc.h>

#include <algorithm>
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

ui::WorkerPool* make_workers() {
  keep_large_buffers();
  return new ui::WorkerPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                            std::nullopt);
}

}  // namespace

void run_on_image_workers(std::function<void()> job, ImageTurn turn) {
  // Made on first use and never destroyed: the workers wait for jobs for as long
  // as the process lives, and none can be left holding a destroyed queue at exit.
  static ui::WorkerPool* const workers = make_workers();
  workers->submit(std::move(job), turn);
}

}  // namespace mq
