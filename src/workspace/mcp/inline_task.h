// Runs a UI task to its end inside one MCP tool call. The server answers one line
// after another, so a tool that runs a job (a build, the screenshot generation)
// drives that job on a loop of its own on the server's thread and returns only
// when the job has ended: the next request is read after that.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "ui/executor.h"
#include "ui/runtime.h"
#include "ui/task.h"

namespace mq {

// The task's result; an exception the task let out is thrown again here.
template <typename T>
T run_task_inline(ui::Task<T> task) {
  ui::LoopExecutor loop;
  ui::Runtime runtime(loop);
  std::optional<T> result;
  std::exception_ptr failure;
  bool finished = false;
  auto body = [](ui::Task<T> inner, std::optional<T>* out, std::exception_ptr* error,
                 bool* done) -> ui::Task<void> {
    try {
      out->emplace(co_await std::move(inner));
    } catch (...) {
      *error = std::current_exception();
    }
    *done = true;
  };
  runtime.spawn(body(std::move(task), &result, &failure, &finished), runtime.root_scope());
  loop.run_until([&] { return finished; });
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace mq
