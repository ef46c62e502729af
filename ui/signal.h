// Reactive values. A Signal<T> is a cheap copyable handle to a value owned by a
// scope (the component that made it, usually):
//   read()      gives the value and subscribes what is running (component, memo, effect);
//   peek()      gives the value without subscribing;
//   write()     gives a guard; the subscribers are notified when the guard is
//               released, on every write, also when the value stayed the same;
//   set(v)      writes v;  update(fn) calls fn(value&) under a guard;
//   try_set(v), try_update(fn)
//               the same for a signal whose scope may have ended (a task that
//               outlives the page it reports to): false, and nothing done, then.
// A Memo<T> derives a value from the signals and memos it reads. A write marks it
// stale; it computes again when it is next read (never from a stale memo), once
// per change, and notifies only when its value differs (operator==). A memo whose
// function throws keeps its old value and reports on stderr (the first run's
// exception is thrown from make_memo / use_memo).
// Handles are used on the UI thread only (checked in builds without NDEBUG); using
// one after its scope ended aborts, except through try_set / try_update / alive().
// The runtime must outlive the handles that are used.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ui/runtime.h"

namespace ui {

template <typename T>
class WriteGuard {
 public:
  WriteGuard(Runtime* rt, detail::SlotRef slot, T* value) : rt_(rt), slot_(slot), value_(value) {}
  WriteGuard(WriteGuard&& other) noexcept
      : rt_(std::exchange(other.rt_, nullptr)), slot_(other.slot_), value_(other.value_) {}
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  WriteGuard& operator=(WriteGuard&&) = delete;
  ~WriteGuard() {
    if (rt_) rt_->notify_nothrow(slot_);  // never throws: what fails is reported
  }

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  Runtime* rt_;
  detail::SlotRef slot_;
  T* value_;
};

template <typename T>
class Signal {
 public:
  Signal() = default;
  Signal(Runtime* rt, detail::SlotRef slot) : rt_(rt), slot_(slot) {}

  const T& read() const {
    rt_->track(slot_);
    return value();
  }
  const T& peek() const { return value(); }
  // Subscribes the running reader without looking at the value: for a signal whose
  // every change matters, not what it holds (a refresh counter).
  void track() const { rt_->track(slot_); }
  // A copy of the value, subscribing like read().
  T get() const { return read(); }
  WriteGuard<T> write() const { return WriteGuard<T>(rt_, slot_, &value()); }
  void set(T v) const { *write() = std::move(v); }
  // Calls fn(value&) and notifies once.
  template <typename F>
  void update(F&& fn) const {
    auto guard = write();
    std::forward<F>(fn)(*guard);
  }
  // set / update when the signal's scope is still alive; false (nothing done) when
  // it has ended.
  bool try_set(T v) const {
    if (!alive()) return false;
    set(std::move(v));
    return true;
  }
  template <typename F>
  bool try_update(F&& fn) const {
    if (!alive()) return false;
    update(std::forward<F>(fn));
    return true;
  }
  bool alive() const { return rt_ && rt_->slot_alive(slot_); }

  // Two handles are equal when they name the same value.
  friend bool operator==(const Signal& a, const Signal& b) { return a.rt_ == b.rt_ && a.slot_ == b.slot_; }

 private:
  T& value() const {
    if (!rt_) detail::fail("an empty Signal handle was used");
    return static_cast<detail::SlotValue<T>*>(rt_->slot_value(slot_))->value;
  }
  Runtime* rt_ = nullptr;
  detail::SlotRef slot_;
};

template <typename T>
class Memo {
 public:
  Memo() = default;
  Memo(Runtime* rt, detail::SlotRef slot) : rt_(rt), slot_(slot) {}

  // Both bring the value up to date first.
  const T& read() const {
    const T& v = value();
    rt_->track(slot_);
    return v;
  }
  const T& peek() const { return value(); }
  T get() const { return read(); }
  bool alive() const { return rt_ && rt_->slot_alive(slot_); }

  friend bool operator==(const Memo& a, const Memo& b) { return a.rt_ == b.rt_ && a.slot_ == b.slot_; }

 private:
  const T& value() const {
    if (!rt_) detail::fail("an empty Memo handle was used");
    rt_->memo_refresh(slot_);
    return *static_cast<detail::SlotValue<std::optional<T>>*>(rt_->slot_value(slot_))->value;
  }
  Runtime* rt_ = nullptr;
  detail::SlotRef slot_;
};

namespace detail {
inline Runtime& runtime_or_fail() {
  Runtime* rt = Runtime::current();
  if (!rt) fail("no UI runtime on this thread");
  return *rt;
}
}  // namespace detail

// A signal owned by the current scope (not a hook: use use_signal in components).
template <typename T>
Signal<std::decay_t<T>> make_signal(T&& value) {
  Runtime& rt = detail::runtime_or_fail();
  using V = std::decay_t<T>;
  auto slot = rt.slot_create(std::make_unique<detail::SlotValue<V>>(std::forward<T>(value)), rt.current_scope());
  return Signal<V>(&rt, slot);
}

// A memo owned by the current scope, computed once now (an exception of that
// first computation is thrown from here).
template <typename F>
  requires std::equality_comparable<std::invoke_result_t<F&>>
Memo<std::invoke_result_t<F&>> make_memo(F fn, std::source_location where = std::source_location::current()) {
  using T = std::invoke_result_t<F&>;
  Runtime& rt = detail::runtime_or_fail();
  auto recompute = [fn = std::move(fn)](detail::SlotValueBase& base) mutable {
    auto& cell = static_cast<detail::SlotValue<std::optional<T>>&>(base).value;
    T next = fn();
    if (cell && *cell == next) return false;
    cell.emplace(std::move(next));
    return true;
  };
  auto slot = rt.memo_create(std::make_unique<detail::SlotValue<std::optional<T>>>(), std::move(recompute),
                             rt.current_scope(), where.function_name());
  return Memo<T>(&rt, slot);
}

// An effect owned by the current scope: runs after the next render is applied and
// again whenever something it read changes. Each run has a scope of its own: what
// it spawns and its on_cleanup callbacks end before the next run.
inline void make_effect(std::function<void()> fn, std::source_location where = std::source_location::current()) {
  Runtime& rt = detail::runtime_or_fail();
  rt.effect_create(std::move(fn), rt.current_scope(), where.function_name());
}

// Runs `fn` when the current scope ends: in an effect or a memo, before its next
// run (and when its owner ends); in a task, when the task's scope ends. In a
// component's render use use_drop, which registers once.
inline void on_cleanup(std::function<void()> fn) {
  Runtime& rt = detail::runtime_or_fail();
  if (rt.in_render()) throw std::logic_error("on_cleanup in a render: use ui::use_drop");
  rt.add_drop(rt.current_scope(), std::move(fn));
}

}  // namespace ui
