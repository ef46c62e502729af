/*
 * Connects awaits in a task to the runtime that does the work. On suspending, the running task and
 * its coroutine handle are passed on together, to a timer, a dialog or clipboard request, or the
 * waiter lists of a script evaluation. Except for sleep, the awaiter keeps an id, and on resuming
 * it looks the outcome up by that id. If the runtime or the evaluation is gone by then, the await
 * yields an empty value, false or an error.
 */
#include "ui/async.h"

namespace ui {

TaskId spawn(Task<void> task) {
  Runtime& rt = detail::runtime_or_fail();
  return rt.spawn(std::move(task), rt.current_scope());
}

TaskId spawn_in(ScopeId scope, Task<void> task) { return detail::runtime_or_fail().spawn(std::move(task), scope); }

ScopeId current_scope() { return detail::runtime_or_fail().current_scope(); }

namespace detail {
const std::shared_ptr<TaskControl>& task_or_fail(const char* what) {
  const auto& task = current_task();
  if (!task) fail(std::string(what) + " was awaited outside a spawned task");
  return task;
}
}  // namespace detail

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) const {
  // A copy of the shared pointer, which the timer callback then holds until the delay has passed.
  auto task = detail::task_or_fail("sleep");
  task->runtime->executor().post_after(delay, [task, h] { detail::resume_task(task, h); });
}

// --- File dialogs ----------------------------------------------------------------

void FileDialogAwaiter::await_suspend(std::coroutine_handle<> h) {
  auto task = detail::task_or_fail("file_dialog");
  id = task->runtime->start_dialog(request, task, h);
}

std::vector<std::string> FileDialogAwaiter::await_resume() {
  Runtime* rt = Runtime::current();
  return rt ? rt->take_dialog_result(id) : std::vector<std::string>{};
}

void ClipboardAwaiter::await_suspend(std::coroutine_handle<> h) {
  auto task = detail::task_or_fail("write_clipboard");
  id = task->runtime->start_clipboard_write(text, task, h);
}

bool ClipboardAwaiter::await_resume() {
  Runtime* rt = Runtime::current();
  // Clipboard writes share the dialogs' result store: a non-empty list means success.
  return rt && !rt->take_dialog_result(id).empty();
}

// --- Eval ------------------------------------------------------------------------

namespace {

detail::EvalState* state_of(std::uint64_t id) {
  Runtime* rt = Runtime::current();
  return rt ? rt->eval_state(id) : nullptr;
}

}  // namespace

Eval eval_js(std::string script) {
  Runtime& rt = detail::runtime_or_fail();
  return Eval(rt.start_eval(script));
}

Eval& Eval::operator=(Eval&& other) noexcept {
  if (this != &other) {
    if (id_) {
      if (Runtime* rt = Runtime::current()) rt->end_eval(id_);
    }
    // Leaves `other` with 0, so its destructor ends nothing and the evaluation keeps a single
    // owner.
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Eval::~Eval() {
  if (!id_) return;
  if (Runtime* rt = Runtime::current()) rt->end_eval(id_);
}

void Eval::send(const Json& value) const {
  if (Runtime* rt = Runtime::current()) rt->send_to_eval(id_, value);
}

bool Eval::ResultAwaiter::await_ready() const {
  detail::EvalState* s = state_of(id);
  // A missing evaluation counts as ready, so await_suspend can use state_of(id) without a null
  // check and await_resume reports the error.
  return !s || s->result.has_value();
}

void Eval::ResultAwaiter::await_suspend(std::coroutine_handle<> h) const {
  auto task = detail::task_or_fail("Eval::result");
  state_of(id)->result_waiters.push_back({task, h});
}

mq::Result<Json> Eval::ResultAwaiter::await_resume() const {
  detail::EvalState* s = state_of(id);
  if (!s || !s->result) return mq::make_error("the script's evaluation was dropped");
  // Copied, not moved out, since other tasks may await the same result.
  return *s->result;
}

bool Eval::RecvAwaiter::await_ready() const {
  detail::EvalState* s = state_of(id);
  return !s || s->closed || !s->inbox.empty();
}

void Eval::RecvAwaiter::await_suspend(std::coroutine_handle<> h) const {
  auto task = detail::task_or_fail("Eval::recv");
  state_of(id)->recv_waiters.push_back({task, h});
}

std::optional<Json> Eval::RecvAwaiter::await_resume() const {
  detail::EvalState* s = state_of(id);
  // Looks at the inbox, not at `closed`, so values queued before the close are still delivered.
  if (!s || s->inbox.empty()) return std::nullopt;
  Json v = std::move(s->inbox.front());
  s->inbox.pop_front();
  return v;
}

}  // namespace ui
