// Runs a UI task to its end on a test host: the virtual clock moves 50 ms at a time
// (the job runner's drain interval) until the task has returned.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "ui/headless.h"
#include "ui/task.h"

namespace mq::test {

template <typename T>
T run_task_to_end(ui::TestHost& host, ui::Task<T> task) {
  std::optional<T> result;
  auto body = [](ui::Task<T> inner, std::optional<T>* out) -> ui::Task<void> {
    out->emplace(co_await std::move(inner));
  };
  host.runtime().spawn(body(std::move(task), &result), host.runtime().root_scope());
  while (!result) host.advance(std::chrono::milliseconds(50));
  return std::move(*result);
}

}  // namespace mq::test
