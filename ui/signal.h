// Reactive values. A Signal<T> is a cheap copyable handle to a value owned by a
// scope (the component that made it, usually):
//   read()  gives the value and subscribes what is running (component, memo, effect);
//   peek()  gives the value without subscribing;
//   write() gives a guard; the subscribers are notified when the guard is released,
//           on every write, also when the value stayed the same;
//   set(v)  writes v.
// A Memo<T> derives a value from the signals and memos it reads, recomputes when
// one of them changes and notifies only when its value differs (operator==).
// Handles are used on the UI thread only; using one after its scope ended aborts.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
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
    if (rt_) rt_->notify(slot_);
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
  // A copy of the value, subscribing like read().
  T get() const { return read(); }
  WriteGuard<T> write() const { return WriteGuard<T>(rt_, slot_, &value()); }
  void set(T v) const { *write() = std::move(v); }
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

  const T& read() const {
    rt_->track(slot_);
    return value();
  }
  const T& peek() const { return value(); }
  T get() const { return read(); }
  bool alive() const { return rt_ && rt_->slot_alive(slot_); }

  friend bool operator==(const Memo& a, const Memo& b) { return a.rt_ == b.rt_ && a.slot_ == b.slot_; }

 private:
  const T& value() const {
    if (!rt_) detail::fail("an empty Memo handle was used");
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

// A memo owned by the current scope, computed once now.
template <typename F>
  requires std::equality_comparable<std::invoke_result_t<F&>>
Memo<std::invoke_result_t<F&>> make_memo(F fn) {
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
                             rt.current_scope());
  return Memo<T>(&rt, slot);
}

// An effect owned by the current scope: runs after the next render is applied and
// again whenever something it read changes.
inline void make_effect(std::function<void()> fn) {
  Runtime& rt = detail::runtime_or_fail();
  rt.effect_create(std::move(fn), rt.current_scope());
}

}  // namespace ui
