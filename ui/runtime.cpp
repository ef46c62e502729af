/*
 * Keeps a reactive graph: value slots hold signal and memo values, and observers (memos, effects
 * and components) are linked to the slots they read. A read inside a Context goes through track(),
 * which links slot and current observer both ways; a write goes through notify(), which only
 * raises marks. Memos recompute when they are next read, while components and effects wait for a
 * scheduled pass. Slots and observers live in index tables whose entries are reused, so code holds
 * {index, gen} refs and looks them up again after anything that can run user code. Scopes own
 * both, and a scope's contexts are found by walking up its parents.
 */
#include "ui/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "src/core/describe_exception.h"
#include "ui/runtime_internal.h"

namespace ui {
namespace {

thread_local std::vector<Runtime*> t_live;         // alive, oldest first
thread_local Runtime* t_active = nullptr;          // the one whose code runs now
thread_local std::shared_ptr<detail::TaskControl> t_task;

void report(std::string_view what, const std::exception_ptr& error) {
  const std::string text = mq::describe_exception(error);
  std::fprintf(stderr, "[ui] %.*s: %s\n", static_cast<int>(what.size()), what.data(), text.c_str());
}

constexpr std::size_t kNoName = std::string::npos;

}  // namespace

namespace detail {

// For misuse that leaves nothing valid to return: it ends the process. Hook order mistakes throw
// std::logic_error instead, so they can be caught.
void fail(std::string_view what) {
  std::fprintf(stderr, "ui: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void report_error(std::string_view what, const std::exception_ptr& error) { report(what, error); }

// Cuts a compiler's function signature down to the bare name for messages. "ui::Node
// app::Counter(const Props&)" is cut at the first '(' to "ui::Node app::Counter", then after the
// last "::" to "Counter"; "int main()" has no "::" and is cut at the space to "main". Empty means
// no usable name, and observer_name() then tries the component.
std::string short_function_name(const char* function_name) {
  if (!function_name) return {};
  std::string_view f = function_name;
  std::size_t open = f.find('(');
  if (open == kNoName || open == 0) return {};
  std::string_view head = f.substr(0, open);
  if (auto colons = head.rfind("::"); colons != kNoName) head = head.substr(colons + 2);
  if (auto space = head.rfind(' '); space != kNoName) head = head.substr(space + 1);
  if (head.empty() || head == "TestBody" || head == "operator()") return {};
  return std::string(head);
}

const std::shared_ptr<TaskControl>& current_task() { return t_task; }
void set_current_task(std::shared_ptr<TaskControl> task) { t_task = std::move(task); }

// `alive` is tested before anything else is touched: once the task has ended, `h` may refer to a
// destroyed frame, so the wake-up is dropped.
void resume_task(const std::shared_ptr<TaskControl>& task, std::coroutine_handle<> h) {
  if (!task || !task->alive) return;
  task->runtime->resume(task, h);
}

// Announces work done outside the executor; the matching post() ends it. Both take the mutex
// because the runtime's destructor clears `executor` under it.
void Mailbox::begin() {
  std::lock_guard lock(mutex);
  if (executor) executor->outside_work_begins();
}

// Once the runtime is gone the job is dropped. Otherwise it is queued before the outside work is
// counted as ended, so the executor never sees a gap with neither. Holding the lock throughout
// keeps the destructor from finishing in the middle of these calls.
void Mailbox::post(Job job) {
  std::lock_guard lock(mutex);
  if (!executor) return;
  executor->post(std::move(job));
  executor->outside_work_ends();
}

}  // namespace detail

// --- Context -------------------------------------------------------------------

Runtime::Context::Context(Runtime* rt, ScopeId scope, detail::Instance* inst, detail::ObserverRef obs)
    : rt_(rt),
      saved_active_(t_active),
      saved_scope_(rt->current_scope_),
      saved_instance_(rt->current_instance_),
      saved_observer_(rt->current_observer_) {
  // The old values were saved by the initialisers above, so contexts nest: a memo computed during
  // a render gets its own observer, and the render gets its own back.
  t_active = rt;
  rt->current_scope_ = scope;
  rt->current_instance_ = inst;
  rt->current_observer_ = obs;
}

// Being a destructor, this also restores the state when the code run inside the context throws.
Runtime::Context::~Context() {
  rt_->current_scope_ = saved_scope_;
  rt_->current_instance_ = saved_instance_;
  rt_->current_observer_ = saved_observer_;
  t_active = saved_active_;
}

// --- Life ----------------------------------------------------------------------

Runtime::Runtime(Executor& executor, Host* host)
    : executor_(executor),
      host_(host),
      thread_(std::this_thread::get_id()),
      alive_(std::make_shared<bool>(true)),
      mailbox_(std::make_shared<detail::Mailbox>()) {
  mailbox_->executor = &executor_;
  t_live.push_back(this);
  slots_.emplace_back();      // index 0 is never used
  observers_.emplace_back();  // likewise
  // Parent 0 means no parent, which is where find_context() stops climbing.
  root_scope_ = scope_create(0, nullptr);
  current_scope_ = root_scope_;
  root_ = std::make_unique<detail::MNode>();
  root_->kind = Node::Kind::Element;
  root_->dom = 0;
}

Runtime::~Runtime() {
  // Cleared before unmount(), so the teardown finds no host.
  host_ = nullptr;
  {
    // Cleanup code run by the teardown must find this runtime through current(), even when another
    // one is active or newer.
    Context ctx(this, root_scope_, nullptr, {});
    unmount();
    scope_drop(root_scope_);
  }
  *alive_ = false;
  {
    // Waits for a post() in progress on another thread; later ones find no executor and drop their
    // job.
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->executor = nullptr;
  }
  std::erase(t_live, this);
  if (t_active == this) t_active = nullptr;
}

// Outside running code this falls back to the newest runtime living on this thread, or null if
// there is none.
Runtime* Runtime::current() {
  if (t_active) return t_active;
  return t_live.empty() ? nullptr : t_live.back();
}

void Runtime::check_thread() const {
#ifndef NDEBUG
  if (std::this_thread::get_id() != thread_) {
    detail::fail("a signal, memo or hook was used off the UI thread (the thread that made the runtime)");
  }
#endif
}

// --- Slots and observers -----------------------------------------------------------

detail::SlotRef Runtime::slot_create(std::unique_ptr<detail::SlotValueBase> value, ScopeId scope_id) {
  check_thread();
  std::uint32_t index;
  if (!free_slots_.empty()) {
    index = free_slots_.back();
    free_slots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  // A new generation makes refs to the slot's former use stale: after a reuse raises gen from 4 to
  // 5, slot_alive() rejects {index, 4}. Wrapping skips 0, which marks a ref to nothing.
  s.gen = s.gen + 1 == 0 ? 1 : s.gen + 1;
  s.live = true;
  s.value = std::move(value);
  s.subscribers.clear();
  s.memo = {};
  detail::Scope* sc = scope(scope_id);
  // With an unknown scope the root scope becomes the owner, so the slot is still freed at some
  // point. `s.scope` records the real owner, which memo_create() reads back.
  if (!sc) sc = scope(root_scope_);
  s.scope = sc->id;
  detail::SlotRef ref{index, s.gen};
  sc->slots.push_back(ref);
  return ref;
}

bool Runtime::slot_alive(detail::SlotRef ref) const {
  return ref.gen != 0 && ref.index < slots_.size() && slots_[ref.index].live && slots_[ref.index].gen == ref.gen;
}

// The pointer belongs to the slot and must not be kept past slot_free().
detail::SlotValueBase* Runtime::slot_value(detail::SlotRef ref) const {
  check_thread();
  if (!slot_alive(ref)) detail::fail("a signal was used after its scope ended (Signal::try_set does nothing then)");
  return slots_[ref.index].value.get();
}

void Runtime::track(detail::SlotRef ref) {
  check_thread();
  if (!current_observer_) return;
  Observer* obs = observer(current_observer_);
  if (!obs || !slot_alive(ref)) return;
  // A slot read twice is linked once. Sources stay in the order of first read, which resolve()
  // relies on.
  for (const auto& s : obs->sources) {
    if (s == ref) return;
  }
  obs->sources.push_back(ref);
  slots_[ref.index].subscribers.push_back(current_observer_);
}

// A write marks its readers dirty and, through the memos among them, their readers
// "to check"; nothing is computed here. Memos compute when read (memo_refresh),
// components and effects in the render pass, after resolving what to check.
void Runtime::notify(detail::SlotRef ref) {
  check_thread();
  if (!slot_alive(ref)) return;
  // Slot and list are indexed afresh at each step, so no reference is held across mark().
  for (std::size_t i = 0; i < slots_[ref.index].subscribers.size(); ++i) {
    mark(slots_[ref.index].subscribers[i], Mark::Dirty);
  }
}

void Runtime::notify_nothrow(detail::SlotRef ref) noexcept {
  try {
    notify(ref);
  } catch (...) {
    report("a write could not notify its readers", std::current_exception());
  }
}

// Raises a mark, never lowers it; this needs Clean < Check < Dirty. With signal -> memo A -> memo
// B -> component, a write makes A Dirty and B and the component Check. A second write before any
// recompute stops at A, which is Dirty already.
void Runtime::mark(detail::ObserverRef ref, Mark level) {
  Observer* obs = observer(ref);
  if (!obs || obs->state >= level) return;
  Mark was = obs->state;
  obs->state = level;
  switch (obs->kind) {
    case Observer::Kind::Component:
      mark_dirty(obs->instance);
      break;
    case Observer::Kind::Effect:
      // An effect can be marked twice, first Check and then Dirty, but must enter the queue once.
      if (!obs->queued) {
        obs->queued = true;
        pending_effects_.push_back(ref);
        schedule_pass();
      }
      break;
    case Observer::Kind::Memo: {
      if (was != Mark::Clean) break;  // its readers were told already
      detail::SlotRef out = obs->memo_slot;
      if (!slot_alive(out)) break;
      for (std::size_t i = 0; i < slots_[out.index].subscribers.size(); ++i) {
        mark(slots_[out.index].subscribers[i], Mark::Check);
      }
      break;
    }
  }
}

// A "to check" observer becomes dirty when one of the memos it read changes once
// brought up to date, else clean. Memos are refreshed in the order they were read.
void Runtime::resolve(detail::ObserverRef ref) {
  for (std::size_t i = 0;; ++i) {
    // Looked up again on each turn because refresh_memo() runs user code that can grow the table
    // or free this observer. If the refreshed memo changed, run_memo() has made this observer
    // Dirty, and the state test ends the loop before later sources are computed, which the new run
    // may not read at all.
    Observer* obs = observer(ref);
    if (!obs || obs->state != Mark::Check) return;
    // Every source is up to date and none changed, so the observer need not run.
    if (i >= obs->sources.size()) {
      obs->state = Mark::Clean;
      return;
    }
    detail::SlotRef src = obs->sources[i];
    if (!slot_alive(src)) continue;
    if (detail::ObserverRef m = slots_[src.index].memo) refresh_memo(m);
  }
}

void Runtime::memo_refresh(detail::SlotRef slot) {
  check_thread();
  if (!slot_alive(slot)) return;  // the read that follows fails loudly
  if (detail::ObserverRef m = slots_[slot.index].memo) refresh_memo(m);
}

void Runtime::refresh_memo(detail::ObserverRef ref) {
  // Brings the memos below up to date first, recursively. If B is in Check because of A, and A
  // recomputes to an unchanged value, B ends up Clean and its function is not run.
  resolve(ref);
  Observer* obs = observer(ref);
  if (!obs || obs->state != Mark::Dirty) return;
  // A memo is Clean while it runs, so this is reached when something marked it again during the
  // run and it was then read. Returning avoids a nested run; the mark stays, so a later read
  // recomputes it.
  if (obs->computing) {
    std::fprintf(stderr, "[ui] %s reads itself while it computes; it keeps its value\n", observer_name(ref).c_str());
    return;
  }
  run_memo(ref, false);
}

// Runs the memo's function in a new run scope. A first run that throws throws on
// (the caller forgets the memo); a later one keeps the old value and reports.
bool Runtime::run_memo(detail::ObserverRef ref, bool first) {
  ScopeId run = renew_run_scope(ref);
  // Looked up after the scope is renewed, since that step may have removed the observer.
  Observer* obs = observer(ref);
  if (!obs) return false;
  obs->state = Mark::Clean;  // a write while it runs marks it again
  obs->computing = true;
  // Dependencies are collected anew on each run: a memo that reads `a ? b : c` stops depending on
  // b once a is false.
  clear_sources(ref);
  detail::SlotRef out = obs->memo_slot;
  // Copying the shared_ptr also keeps the function alive if the memo is freed during its own run.
  auto recompute = obs->recompute;  // the observer table may grow while it runs
  bool changed = false;
  std::exception_ptr error;
  {
    // With `ref` as observer, reads in the function become its sources. The null instance makes a
    // hook called in there fail in hook_at().
    Context ctx(this, run, nullptr, ref);
    try {
      changed = (*recompute)(*slots_[out.index].value);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if ((obs = observer(ref))) obs->computing = false;
  if (error) {
    // After a later failure the memo stays Clean unless it was marked during the run, so it is not
    // retried on each read, only once something it read before throwing changes.
    if (first) std::rethrow_exception(error);
    report((observer_name(ref) + " failed; it keeps its value").c_str(), error);
    return false;
  }
  if (changed && slot_alive(out)) {
    // Lifts readers from Check to Dirty, which is how resolve() learns of the change.
    for (std::size_t i = 0; i < slots_[out.index].subscribers.size(); ++i) {
      mark(slots_[out.index].subscribers[i], Mark::Dirty);
    }
  }
  return changed;
}

detail::ObserverRef Runtime::observer_create() {
  std::uint32_t index;
  if (!free_observers_.empty()) {
    index = free_observers_.back();
    free_observers_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(observers_.size());
    observers_.emplace_back();
  }
  Observer& o = observers_[index];
  // As with slots, the generation survives the reset of the record, so refs to its former use stay
  // stale.
  std::uint32_t gen = o.gen + 1 == 0 ? 1 : o.gen + 1;
  o = Observer{};
  o.gen = gen;
  o.live = true;
  return {index, gen};
}

// The pointer is good only until the table grows or the observer is freed; look it up again after
// running user code.
Runtime::Observer* Runtime::observer(detail::ObserverRef ref) {
  if (ref.gen == 0 || ref.index >= observers_.size()) return nullptr;
  Observer& o = observers_[ref.index];
  if (!o.live || o.gen != ref.gen) return nullptr;
  return &o;
}

void Runtime::clear_sources(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs) return;
  for (auto src : obs->sources) {
    if (!slot_alive(src)) continue;
    auto& subs = slots_[src.index].subscribers;
    subs.erase(std::remove(subs.begin(), subs.end(), ref), subs.end());
  }
  obs->sources.clear();
}

void Runtime::observer_free(detail::ObserverRef ref) {
  // Unlinked before its run scope is dropped, so a write made by cleanup code no longer reaches
  // this observer through its old sources.
  clear_sources(ref);
  Observer* obs = observer(ref);
  if (!obs) return;
  if (obs->run_scope) {
    // Zeroed before the drop, so a nested call for the same observer cannot drop the scope twice.
    ScopeId run = std::exchange(obs->run_scope, 0);
    scope_drop(run);
    obs = observer(ref);
    if (!obs) return;
  }
  std::uint32_t gen = obs->gen;
  auto keep_recompute = std::move(obs->recompute);  // destroyed after the record is reset
  auto keep_effect = std::move(obs->effect);
  *obs = Observer{};
  obs->gen = gen;
  free_observers_.push_back(ref.index);
}

void Runtime::slot_free(detail::SlotRef ref) {
  if (!slot_alive(ref)) return;
  Slot& s = slots_[ref.index];
  // Readers forget the slot but are not marked: losing a source does not make them run again.
  for (auto sub : s.subscribers) {
    if (Observer* obs = observer(sub)) {
      obs->sources.erase(std::remove(obs->sources.begin(), obs->sources.end(), ref), obs->sources.end());
    }
  }
  s.live = false;
  s.subscribers.clear();
  s.memo = {};
  // Moved out once the slot is dead and unlinked. `s` is not used after the value is destroyed,
  // because the destructor may create slots and grow the table.
  auto value = std::move(s.value);  // its destructor may touch the runtime
  free_slots_.push_back(ref.index);
  value.reset();
}

detail::SlotRef Runtime::memo_create(std::unique_ptr<detail::SlotValueBase> value,
                                     std::function<bool(detail::SlotValueBase&)> recompute, ScopeId scope_id,
                                     const char* where) {
  detail::SlotRef slot = slot_create(std::move(value), scope_id);
  detail::ObserverRef ref = observer_create();
  // Read back from the slot, since slot_create() may have chosen the root scope.
  ScopeId owner = slots_[slot.index].scope;
  {
    Observer& o = observers_[ref.index];
    o.kind = Observer::Kind::Memo;
    o.recompute = std::make_shared<std::function<bool(detail::SlotValueBase&)>>(std::move(recompute));
    o.memo_slot = slot;
    o.scope = owner;
    o.where = where;
    o.state = Mark::Dirty;
  }
  slots_[slot.index].memo = ref;
  scope(owner)->observers.push_back(ref);
  try {
    // Runs at once, so the slot holds a computed value before its ref is handed out.
    run_memo(ref, true);
  } catch (...) {
    // Undoes the registration before rethrowing. The owner is looked up again because the failed
    // run may have ended it.
    observer_free(ref);
    slot_free(slot);
    if (detail::Scope* sc = scope(owner)) {
      std::erase(sc->observers, ref);
      std::erase(sc->slots, slot);
    }
    throw;
  }
  return slot;
}

// Only queues the function; the first run comes with a later pass. Unlike slot_create(), a scope
// that has ended means no effect at all, not a move to the root.
void Runtime::effect_create(std::function<void()> fn, ScopeId scope_id, const char* where) {
  detail::Scope* sc = scope(scope_id);
  if (!sc) return;
  detail::ObserverRef ref = observer_create();
  Observer& o = observers_[ref.index];
  o.kind = Observer::Kind::Effect;
  o.effect = std::make_shared<std::function<void()>>(std::move(fn));
  o.scope = scope_id;
  o.where = where;
  // Dirty and queued are set by hand to match the push below; mark() then ignores the effect while
  // it is Dirty, so it is not queued twice.
  o.state = Mark::Dirty;
  o.queued = true;
  sc->observers.push_back(ref);
  pending_effects_.push_back(ref);
  schedule_pass();
}

std::string Runtime::observer_name(detail::ObserverRef ref) {
  Observer* obs = observer(ref);
  if (!obs) return "a reader";
  const char* kind = obs->kind == Observer::Kind::Memo ? "a memo" : "an effect";
  std::string name = detail::short_function_name(obs->where);
  if (name.empty()) {
    if (detail::Scope* sc = scope(obs->scope); sc && sc->instance) name = instance_name(sc->instance);
  }
  return name.empty() ? std::string(kind) : std::string(kind) + " of " + name;
}

// --- Hooks and contexts ---------------------------------------------------------------

namespace {

// The column tells apart two hooks on one line, but calls from a loop share a site and look the
// same. File names are compared as text, since equal names may have different addresses.
bool same_site(const std::source_location& a, const std::source_location& b) {
  return a.line() == b.line() && a.column() == b.column() && std::string_view(a.file_name()) == b.file_name();
}

std::string site_text(const std::source_location& where) {
  return fmt::format("{}:{}", std::filesystem::path(where.file_name()).filename().string(), where.line());
}

}  // namespace

// Returns the hook kept at the cursor, or null when the caller must make one and pass it to
// hook_keep(). The cursor moves only on a match.
detail::HookBase* Runtime::hook_at(const char* hook_name, const std::source_location& where) {
  check_thread();
  detail::Instance* inst = current_instance_;
  if (!inst) detail::fail(std::string(hook_name) + " was called outside a component's render");
  if (!inst->where) inst->where = where.function_name();
  std::size_t i = inst->cursor;
  if (i < inst->hooks.size()) {
    detail::HookBase* hook = inst->hooks[i].get();
    if (!same_site(hook->made_at, where)) {
      throw std::logic_error(fmt::format(
          "{} at {} was called where the first render called {} at {}: call the hooks in the same order on "
          "every render",
          hook_name, site_text(where), hook->name, site_text(hook->made_at)));
    }
    ++inst->cursor;
    return hook;
  }
  // Past the end of the list, new hooks are accepted only until the component's set is fixed.
  if (inst->hooks_fixed) {
    throw std::logic_error(std::string(hook_name) + ": the component called more hooks than in its first render");
  }
  return nullptr;
}

void Runtime::hook_keep(std::unique_ptr<detail::HookBase> hook) {
  detail::Instance* inst = current_instance_;
  if (!inst) detail::fail("a hook was kept outside a component's render");
  inst->hooks.push_back(std::move(hook));
  inst->cursor = inst->hooks.size();
}

// If the scope has ended, `fn` is discarded without being called.
void Runtime::add_drop(ScopeId scope_id, std::function<void()> fn) {
  if (detail::Scope* sc = scope(scope_id)) sc->drops.push_back(std::move(fn));
}

// A second value of the same type in one scope replaces the first.
void Runtime::provide_context(ScopeId scope_id, std::type_index type, std::shared_ptr<void> value) {
  if (detail::Scope* sc = scope(scope_id)) sc->contexts[type] = std::move(value);
}

// The nearest scope wins, starting with `scope_id` itself, so an inner value hides an outer one of
// the same type. Null means no scope on the way up provides it.
std::shared_ptr<void> Runtime::find_context(ScopeId scope_id, std::type_index type) const {
  for (detail::Scope* sc = scope(scope_id); sc; sc = sc->parent ? scope(sc->parent) : nullptr) {
    auto it = sc->contexts.find(type);
    if (it != sc->contexts.end()) return it->second;
  }
  return nullptr;
}

}  // namespace ui
