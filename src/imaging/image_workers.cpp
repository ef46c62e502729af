#include "src/imaging/image_workers.h"

#include <algorithm>
#include <thread>

#include "ui/blocking_pool.h"

namespace mq {

void run_on_image_workers(std::function<void()> job) {
  // Made on first use and never destroyed: the workers wait for jobs for as long
  // as the process lives, and none can be left holding a destroyed queue at exit.
  static ui::WorkerPool* const workers =
      new ui::WorkerPool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), std::nullopt);
  workers->submit(std::move(job));
}

}  // namespace mq
