// Hooks for asynchronous work: a task per component, and resources.
//
// use_task: a task spawned on the first render, owned by the component (it ends
// with it). The function makes the task; a coroutine takes what it needs as
// parameters (see ui/async.h):
//   ui::use_task([status] { return refresh_every_two_seconds(status); });
//
// use_resource: an async memo. Its function reads signals (they are tracked) and
// returns the Task that loads what they select; when one of them changes, the
// running load is cancelled (its task destroyed, its run's on_cleanup called) and
// a new one starts. The resource exposes:
//   pending()  a load is running (the first one, or one after a change or reload());
//   value()    the value of the latest load that succeeded; it stays while a newer
//              load is pending (check pending() to dim it), nothing before the first;
//   error()    the error text of the latest load if it failed (an exception it
//              threw, or the error of a Task<mq::Result<T>>), else nothing;
//   reload()   loads again with the same inputs.
// Reading these subscribes like reading a signal.
//
//   ui::Node Screenshots(const ScreenshotsProps& p) {
//     auto language = ui::use_reactive(p.language);                 // a prop: through use_reactive
//     auto shots = ui::use_resource([language] { return load_screenshots(language.read()); });
//     if (shots.error()) return ui::p().cls("error").text(*shots.error());
//     if (!shots.value()) return ui::p().text("Loading…");
//     return shot_grid(*shots.value(), shots.pending());
//   }
//
// where load_screenshots is a coroutine `ui::Task<std::vector<Shot>> load_screenshots(std::string)`
// (or one that gives mq::Result<std::vector<Shot>>). The first load starts in the
// first render. Like a memo, a resource that nobody reads does not load again
// until it is read.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "src/core/describe_exception.h"
#include "src/core/result.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace ui {

// Spawns `start()` on the first render; the task is owned by the component.
// Returns its id.
template <typename F>
  requires std::same_as<std::invoke_result_t<F&>, Task<void>>
TaskId use_task(F&& start, std::source_location where = std::source_location::current()) {
  return use_hook([&] { return spawn(start()); }, "use_task", where);
}

namespace detail {

template <typename R>
struct ResourceValue {
  using type = R;
  static constexpr bool is_result = false;
};
template <typename U>
struct ResourceValue<mq::Result<U>> {
  using type = U;
  static constexpr bool is_result = true;
};

template <typename T>
struct ResourceState {
  std::optional<T> value;
  std::optional<std::string> error;
  std::uint64_t finished = 0;  // the run whose result this is; 0: none yet
};

template <typename T>
void resource_finish(const Signal<ResourceState<T>>& state, std::uint64_t run, std::optional<T> value,
                     std::optional<std::string> error) {
  state.try_update([&](ResourceState<T>& s) {
    if (value) {
      s.value = std::move(value);
      s.error.reset();
    } else {
      s.error = std::move(error);
    }
    s.finished = run;
  });
}

// One load. `work` is empty when the resource's function threw (`early`).
template <typename T, typename R>
Task<void> resource_run(std::optional<Task<R>> work, std::exception_ptr early, Signal<ResourceState<T>> state,
                        std::uint64_t run) {
  std::optional<T> value;
  std::optional<std::string> error;
  try {
    if (early) std::rethrow_exception(early);
    R result = co_await std::move(*work);
    if constexpr (ResourceValue<R>::is_result) {
      if (result) {
        value.emplace(std::move(*result));
      } else {
        error = result.error();
      }
    } else {
      value.emplace(std::move(result));
    }
  } catch (...) {
    error = mq::describe_exception(std::current_exception());
  }
  resource_finish(state, run, std::move(value), std::move(error));
}

template <typename X>
struct TaskResult;
template <typename R>
struct TaskResult<Task<R>> {
  using type = R;
};

}  // namespace detail

template <typename T>
class Resource {
 public:
  using State = detail::ResourceState<T>;
  Resource() = default;
  Resource(Memo<std::uint64_t> run, Signal<State> state, Signal<std::uint64_t> reloads)
      : run_(run), state_(state), reloads_(reloads) {}

  bool pending() const { return run_.read() != state_.read().finished; }
  const std::optional<T>& value() const {
    run_.read();
    return state_.read().value;
  }
  const std::optional<std::string>& error() const {
    run_.read();
    return state_.read().error;
  }
  void reload() const { reloads_.try_update([](std::uint64_t& n) { ++n; }); }

  friend bool operator==(const Resource& a, const Resource& b) { return a.state_ == b.state_; }

 private:
  Memo<std::uint64_t> run_;
  Signal<State> state_;
  Signal<std::uint64_t> reloads_;
};

// A resource owned by the current scope (not a hook: use use_resource in components).
template <typename F>
auto make_resource(F fetch, std::source_location where = std::source_location::current()) {
  using R = typename detail::TaskResult<std::invoke_result_t<F&>>::type;
  using T = typename detail::ResourceValue<R>::type;
  auto state = make_signal(detail::ResourceState<T>{});
  auto reloads = make_signal(std::uint64_t{0});
  auto runs = std::make_shared<std::uint64_t>(0);
  auto run = make_memo(
      [fetch = std::move(fetch), state, reloads, runs]() mutable -> std::uint64_t {
        reloads.track();
        std::uint64_t n = ++*runs;
        std::optional<Task<R>> work;
        std::exception_ptr early;
        try {
          work.emplace(fetch());  // what it reads is tracked; the task runs in this run's scope
        } catch (...) {
          early = std::current_exception();
        }
        spawn(detail::resource_run<T, R>(std::move(work), early, state, n));
        return n;
      },
      where);
  return Resource<T>(run, state, reloads);
}

// A resource made on the first render (see the top of this file). The function
// is the first render's: props go through use_reactive.
template <typename F>
auto use_resource(F&& fetch, std::source_location where = std::source_location::current()) {
  return use_hook([&] { return make_resource(std::forward<F>(fetch), where); }, "use_resource", where);
}

}  // namespace ui
