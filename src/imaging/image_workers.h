// The threads that make store sizes: one per core for the whole process, shared
// by every export, so that screens made side by side never run more image work
// at once than there are cores.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace mq {

// Hands `job` to the next free worker; jobs start in the order they were handed
// in, so an export that hands in its screens in turn gets them back in turn. A
// job must not throw, and must not wait for another job (all workers could be
// waiting). When no worker thread can be started the job runs at once on the
// calling thread.
void run_on_image_workers(std::function<void()> job);

// The same for a job with a result, which the future carries (or what the job
// threw).
template <typename Job>
auto image_work(Job job) -> std::future<std::invoke_result_t<Job&>> {
  using T = std::invoke_result_t<Job&>;
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
  std::future<T> done = task->get_future();
  run_on_image_workers([task] { (*task)(); });
  return done;
}

}  // namespace mq
