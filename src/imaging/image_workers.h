// The threads that make store sizes: one per core for the whole process, shared
// by every export, so that screens made side by side never run more image work
// at once than there are cores.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "ui/blocking_pool.h"

namespace mq {

// Which job a free worker takes first (ui::JobTurn): the lowest turn. A run gives
// each screen's jobs the screen's turn, so the screen written next is made first
// and the screens made ahead of it fill the workers only while it leaves some
// free. Work without a turn goes after all turns.
using ImageTurn = ui::JobTurn;
inline constexpr ImageTurn kNoTurn = ui::kNoTurn;

// Hands `job` to the next free worker. A job must not throw, and must not wait
// for another job (all workers could be waiting); it may hand in more jobs. When
// no worker thread can be started the job runs at once on the calling thread.
void run_on_image_workers(std::function<void()> job, ImageTurn turn = kNoTurn);

// The same for a job with a result, which the future carries (or what the job
// threw).
template <typename Job>
auto image_work(Job job, ImageTurn turn = kNoTurn) -> std::future<std::invoke_result_t<Job&>> {
  using T = std::invoke_result_t<Job&>;
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
  std::future<T> done = task->get_future();
  run_on_image_workers([task] { (*task)(); }, turn);
  return done;
}

}  // namespace mq
