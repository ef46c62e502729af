// Tasks on the UI thread and what they await.
//
//   ui::Task<void> refresh(ui::Signal<std::string> status) {
//     for (;;) {
//       co_await ui::sleep(std::chrono::seconds(2));
//       std::string text = co_await ui::run_blocking([] { return read_status_file(); });
//       status.set(text);
//     }
//   }
//   ... ui::spawn(refresh(status));   // owned by the current scope
//
// A task belongs to a scope; when the scope ends its suspended frames are
// destroyed, and a completion that arrives later (a blocking result, a timer, a
// page message) is dropped. The current scope is the component rendering (or
// handling an event), else the run of the effect or memo that runs, else the
// running task's scope, else the root. So a task spawned by an effect ends before
// the effect runs again; ui::use_task spawns one for the component's lifetime.
//
// A job that must not throw through every await uses run_blocking_result, which
// gives an mq::Result<T>: an exception on the pool becomes the error text.
//   auto scan = [folder] { return find_built_files(folder); };
//   mq::Result<Files> files = co_await ui::run_blocking_result(std::move(scan));
//   if (!files) { status.try_set("Scan failed: " + files.error()); co_return; }
//
// Two rules for coroutines:
// - A coroutine lambda takes what it needs as parameters, never as captures: the
//   lambda object is gone once it has made the task, its captures with it.
// - g++ 12 destroys the captures of a lambda written inside a co_await expression
//   twice. Name such a lambda first:
//     auto scan = [folder] { return find_built_files(folder); };
//     auto files = co_await ui::run_blocking(std::move(scan));
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "src/core/describe_exception.h"
#include "ui/blocking_pool.h"
#include "ui/runtime.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace ui {

// Starts `task` in the current scope (the rendering or handling component, the
// effect or memo run, the running task's scope, else the root scope); returns its id.
TaskId spawn(Task<void> task);
// Starts `task` in `scope`; a scope that has ended gets nothing.
TaskId spawn_in(ScopeId scope, Task<void> task);
ScopeId current_scope();

namespace detail {
const std::shared_ptr<TaskControl>& task_or_fail(const char* what);
}  // namespace detail

struct SleepAwaiter {
  Duration delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

// Waits `delay` on the executor's clock (the manual executor's clock in tests).
inline SleepAwaiter sleep(Duration delay) { return SleepAwaiter{delay}; }

template <typename F>
class BlockingAwaiter {
 public:
  using R = std::invoke_result_t<F&>;

  explicit BlockingAwaiter(F fn) : state_(std::make_shared<State>()) { state_->fn.emplace(std::move(fn)); }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    auto task = detail::task_or_fail("run_blocking");
    auto mailbox = task->runtime->mailbox();
    mailbox->begin();
    run_on_blocking_pool([state = state_, task, h, mailbox] {
      try {
        if constexpr (std::is_void_v<R>) {
          (*state->fn)();
          state->value.emplace(true);
        } else {
          state->value.emplace((*state->fn)());
        }
      } catch (...) {
        state->error = std::current_exception();
      }
      state->fn.reset();  // what it owned goes here, off the UI thread
      mailbox->post([task, h] { detail::resume_task(task, h); });
    });
  }
  R await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<R>) return std::move(*state_->value);
  }

 private:
  struct State {
    std::optional<F> fn;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state_;
};

// Runs `fn` on the blocking pool and resumes with its result on the UI thread.
// `fn` must own what it uses (it may be move-only). An exception of `fn` is
// rethrown in the task.
template <typename F>
BlockingAwaiter<F> run_blocking(F fn) {
  return BlockingAwaiter<F>(std::move(fn));
}

namespace detail {
template <typename R>
struct AsResult {
  using type = mq::Result<R>;
};
template <>
struct AsResult<void> {
  using type = mq::Status;
};
template <typename U>
struct AsResult<mq::Result<U>> {
  using type = mq::Result<U>;
};
}  // namespace detail

// Like run_blocking, resuming with an mq::Result instead of throwing: `fn`'s value
// (an mq::Result it returns is passed on as it is; void gives mq::Status), or the
// text of the exception it threw, caught on the pool thread.
template <typename F>
auto run_blocking_result(F fn) {
  using R = std::invoke_result_t<F&>;
  using Out = typename detail::AsResult<R>::type;
  auto guarded = [fn = std::move(fn)]() mutable -> Out {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        return Out();
      } else {
        return Out(fn());
      }
    } catch (...) {
      return mq::make_error(mq::describe_exception(std::current_exception()));
    }
  };
  return BlockingAwaiter<decltype(guarded)>(std::move(guarded));
}

// One script evaluation in the page, with its two-way channel. The script runs as
// the body of an async function: its `return` value is the result, `send(v)`
// hands v to recv() here, `await recv()` takes what send() here sent. Dropping the
// Eval stops listening; the script itself runs on.
class Eval {
 public:
  explicit Eval(std::uint64_t id = 0) : id_(id) {}
  Eval(Eval&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Eval& operator=(Eval&& other) noexcept;
  Eval(const Eval&) = delete;
  Eval& operator=(const Eval&) = delete;
  ~Eval();

  struct ResultAwaiter {
    std::uint64_t id;
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> h) const;
    mq::Result<Json> await_resume() const;
  };
  struct RecvAwaiter {
    std::uint64_t id;
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> h) const;
    std::optional<Json> await_resume() const;
  };

  // The script's result, or the error it threw (also when the page went away).
  // Several tasks may await it; all of them wake.
  ResultAwaiter result() const { return ResultAwaiter{id_}; }
  // The next value the script sent; nothing once the script failed or the page
  // went away.
  RecvAwaiter recv() const { return RecvAwaiter{id_}; }
  // A value for the script's recv().
  void send(const Json& value) const;
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
};

// Starts `script` in the page. Await result() to wait for it, or drop the Eval to
// let it run on its own (fire-and-forget).
Eval eval_js(std::string script);

}  // namespace ui
