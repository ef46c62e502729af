// Scopes and the tasks they own.
#include <algorithm>

#include "ui/runtime_internal.h"

namespace ui {

// Keeps the tree of scopes and runs the tasks they own. Scopes and tasks sit in maps under ids
// from counters that only go up, so an id kept after its scope ended finds null here, not a newer
// scope. Ending a scope goes through scope_drop, which ends child scopes first and hands its own
// tasks to task_destroy. resume runs a task's frames and completes the destruction that
// task_destroy puts off while a frame is running.
detail::Scope* Runtime::scope(ScopeId id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : it->second.get();
}

// Sets only the link to the parent; create_scope and renew_run_scope add the id to the parent's
// children themselves, since scope_drop reaches descendants through that list.
ScopeId Runtime::scope_create(ScopeId parent, detail::Instance* inst) {
  auto sc = std::make_unique<detail::Scope>();
  sc->id = next_scope_++;
  sc->parent = parent;
  sc->instance = inst;
  ScopeId id = sc->id;
  scopes_.emplace(id, std::move(sc));
  return id;
}

ScopeId Runtime::create_scope(ScopeId parent) {
  if (!scope(parent)) parent = root_scope_;
  ScopeId id = scope_create(parent, nullptr);
  scope(parent)->children.push_back(id);
  return id;
}

void Runtime::drop_scope(ScopeId id) {
  detail::Scope* sc = scope(id);
  if (!sc || sc->instance || id == root_scope_) return;  // components end by unmounting
  scope_drop(id);
}

bool Runtime::scope_alive(ScopeId id) const { return scope(id) != nullptr; }

// Ends the previous run of a memo or an effect (its tasks, signals and cleanups)
// and makes the scope of the next one, under the observer's owner.
ScopeId Runtime::renew_run_scope(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs) return 0;
  // The id is cleared before the drop, so a cleanup that gets back to this observer does not find
  // a scope already ending.
  if (ScopeId previous = std::exchange(obs->run_scope, 0)) {
    scope_drop(previous);
    obs = observer(ref);  // a cleanup may have ended the owner
    if (!obs) return 0;
  }
  if (!scope(obs->scope)) return obs->scope;
  ScopeId run = scope_create(obs->scope, nullptr);
  scope(obs->scope)->children.push_back(run);
  obs->run_scope = run;
  return run;
}

// Children end from the last added (with children 4 and 7, first 7, then 4), and the scope's own
// callbacks run before its slots are freed, so they can still read its signals.
void Runtime::scope_drop(ScopeId id) {
  detail::Scope* sc = scope(id);
  if (!sc) return;
  while (!sc->children.empty()) {
    ScopeId child = sc->children.back();
    sc->children.pop_back();
    scope_drop(child);
    sc = scope(id);
  }
  {
    Context ctx(this, id, nullptr, {});
    // Moved out first, so a callback that registers another one cannot invalidate the iterators of
    // this loop.
    auto drops = std::move(sc->drops);
    for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
      try {
        (*it)();
      } catch (...) {
        detail::report_error("a drop callback failed", std::current_exception());
      }
    }
  }
  sc = scope(id);
  auto tasks = std::move(sc->tasks);
  for (TaskId t : tasks) {
    auto it = tasks_.find(t);
    if (it != tasks_.end()) task_destroy(it->second);
  }
  sc = scope(id);
  for (const auto& name : sc->assets) {
    auto it = assets_.find(name);
    // A name now held by another scope keeps its handler.
    if (it != assets_.end() && it->second.first == id) assets_.erase(it);
  }
  auto observers = std::move(sc->observers);
  for (auto ref : observers) observer_free(ref);
  sc = scope(id);
  auto slots = std::move(sc->slots);
  for (auto ref : slots) slot_free(ref);
  sc = scope(id);
  sc->contexts.clear();
  // Matters when this scope is dropped directly; in the recursion above, the parent has already
  // popped the id.
  if (detail::Scope* parent = scope(sc->parent)) {
    auto& kids = parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), id), kids.end());
  }
  scopes_.erase(id);
}

void Runtime::invalidate(ScopeId id) {
  detail::Scope* sc = scope(id);
  if (!sc || !sc->instance) return;
  if (Observer* obs = observer(sc->instance->observer)) obs->state = Mark::Dirty;
  mark_dirty(sc->instance);
}

// --- Tasks -------------------------------------------------------------------------

TaskId Runtime::spawn(Task<void> task, ScopeId scope_id) {
  detail::Scope* sc = scope(scope_id);
  if (!sc || !task.handle()) return 0;  // the task is destroyed here
  auto ctl = std::make_shared<detail::TaskControl>();
  ctl->id = next_task_++;
  ctl->runtime = this;
  ctl->scope = scope_id;
  ctl->task = std::move(task);
  sc->tasks.push_back(ctl->id);
  tasks_.emplace(ctl->id, ctl);
  // The job shares ownership of the control block, so it can still see that the task ended before
  // its first turn.
  executor_.post([ctl] { detail::resume_task(ctl, ctl->task.handle()); });
  return ctl->id;
}

bool Runtime::task_alive(TaskId id) const { return tasks_.count(id) != 0; }

std::size_t Runtime::live_tasks() const { return tasks_.size(); }

void Runtime::post_while_alive(Job job) {
  std::weak_ptr<bool> alive = alive_;
  executor_.post([alive, job = std::move(job)] {
    if (auto a = alive.lock(); a && *a) job();
  });
}

void Runtime::resume(const std::shared_ptr<detail::TaskControl>& task, std::coroutine_handle<> h) {
  if (!task->alive) return;
  auto saved_task = detail::current_task();
  detail::set_current_task(task);
  {
    Context ctx(this, task->scope, nullptr, {});
    task->running = true;
    h.resume();
    task->running = false;
  }
  detail::set_current_task(std::move(saved_task));
  if (task->destroy_pending) {
    task->destroy_pending = false;
    task->task = Task<void>();
    return;
  }
  // `h` may be a nested frame, so completion is judged by the task's outermost one.
  auto root = task->task.handle();
  if (root && root.done()) {
    if (root.promise().error) detail::report_error("a task failed", root.promise().error);
    task->alive = false;
    if (detail::Scope* sc = scope(task->scope)) {
      sc->tasks.erase(std::remove(sc->tasks.begin(), sc->tasks.end(), task->id), sc->tasks.end());
    }
    tasks_.erase(task->id);
    task->task = Task<void>();
  }
}

void Runtime::task_destroy(const std::shared_ptr<detail::TaskControl>& task) {
  // The argument may refer to the entry of tasks_ erased below; this copy keeps the control block
  // alive.
  auto keep = task;
  keep->alive = false;
  tasks_.erase(keep->id);
  // A running frame must not be destroyed under its own code, so resume does it after control
  // returns.
  if (keep->running) {
    keep->destroy_pending = true;  // the frame is destroyed once it suspends
  } else {
    keep->task = Task<void>();
  }
}

}  // namespace ui
