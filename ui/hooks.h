// Hooks: the state of a component instance, found by the order of the calls in
// its render (call them unconditionally, in the same order, on every render).
//
//   ui::Node Counter() {
//     auto count = ui::use_signal(0);
//     auto doubled = ui::use_memo([=] { return count.read() * 2; });
//     ui::use_effect([=] { ui::eval_js(fmt::format("document.title = '{}';", count.read())); });
//     return ui::button().on_click([=] { count.set(count.peek() + 1); }).text(std::to_string(doubled.read()));
//   }
//
// The hooks:
// - use_signal(v | fn)        a signal made on the first render (from a value, or by fn once).
// - use_memo(fn)              a memo made on the first render.
// - use_effect(fn)            an effect: runs after the render is applied and whenever what it
//                             read changes; each run owns what it spawns and its on_cleanup.
// - use_reactive(value)       a signal holding a prop (or any render-time value), refreshed on
//                             each render when the value differs: how memos, effects and
//                             resources see props.
// - use_task(fn)              spawns fn() once, owned by the component (ui/resource.h).
// - use_resource(fn)          an async memo: pending, value, error (ui/resource.h).
// - use_drop(fn)              runs fn when the component goes.
// - use_scope()               the component's scope, for tasks started on its behalf later.
// - use_hook(init)            stable storage made by init() on the first render.
// - provide_context(v)        v for this component and everything below it.
// - use_asset_handler(n, h)   serves the page's "/<n>/..." requests while the component lives.
// Not hooks (callable anywhere in a render): use_context<T>(), try_use_context<T>().
//
// Hooks keep what the first render gave them: the function of a memo, an effect
// or a resource is the first render's closure, with the props it captured then.
// A prop read inside one goes through use_reactive:
//
//   // Wrong: the memo keeps the first render's `p`; it shows the first language for ever.
//   ui::Node Title(const TitleProps& p) {
//     auto title = ui::use_memo([p] { return title_for(p.language); });
//     return ui::h2().text(title.read());
//   }
//   // Right: the prop goes through a signal that each render refreshes.
//   ui::Node Title(const TitleProps& p) {
//     auto language = ui::use_reactive(p.language);
//     auto title = ui::use_memo([language] { return title_for(language.read()); });
//     return ui::h2().text(title.read());
//   }
//
// Making a hook is transactional: a hook exists once its init() has returned, and
// a render that threw does not fix the number of hooks, so a component whose
// first render failed renders again cleanly. A component that calls its hooks in
// another order or number than in its first complete render throws
// std::logic_error (its error card says so, naming both call sites), also when
// two hooks of one type trade places.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "ui/runtime.h"
#include "ui/signal.h"

namespace ui {

namespace detail {
// Distinct hook types, so that a change in the order of hooks is noticed.
struct EffectHook {};
struct DropHook {};
struct AssetHook {};
}  // namespace detail

// Stable storage for the component's lifetime, made by `init()` on the first render.
template <typename F>
std::invoke_result_t<F&>& use_hook(F&& init, const char* name = "use_hook",
                                   std::source_location where = std::source_location::current()) {
  using T = std::invoke_result_t<F&>;
  Runtime& rt = detail::runtime_or_fail();
  detail::HookBase* base = rt.hook_at(name, where);
  if (!base) {
    auto made = std::make_unique<detail::HookValue<T>>(init());  // kept only once init() returned
    made->name = name;
    made->made_at = where;
    base = made.get();
    rt.hook_keep(std::move(made));
  }
  auto* hook = dynamic_cast<detail::HookValue<T>*>(base);
  if (!hook) throw std::logic_error(std::string(name) + ": the component called its hooks in a different order");
  return hook->value;
}

// A signal made on the first render: with a value, or with a function that makes it
// (so that the work is done once).
template <typename F>
  requires std::invocable<F&>
Signal<std::invoke_result_t<F&>> use_signal(F&& init, std::source_location where = std::source_location::current()) {
  return use_hook([&] { return make_signal(init()); }, "use_signal", where);
}
template <typename T>
  requires(!std::invocable<T&>)
Signal<std::decay_t<T>> use_signal(T&& value, std::source_location where = std::source_location::current()) {
  return use_hook([&] { return make_signal(std::forward<T>(value)); }, "use_signal", where);
}

// A signal that holds `value` as the latest render gave it: made on the first
// render, set again by each later render whose value differs (operator==). A type
// without operator== (a std::function) is set on every render: read it with
// peek() where it is used (a handler, a task), not with read().
template <typename T>
Signal<std::decay_t<T>> use_reactive(T&& value, std::source_location where = std::source_location::current()) {
  using V = std::decay_t<T>;
  bool fresh = false;
  Signal<V> signal = use_hook(
      [&] {
        fresh = true;
        return make_signal(V(value));
      },
      "use_reactive", where);
  if (!fresh) {
    if constexpr (std::equality_comparable<V>) {
      if (!(signal.peek() == value)) signal.set(std::forward<T>(value));
    } else {
      signal.set(std::forward<T>(value));
    }
  }
  return signal;
}

// A memo made on the first render; later renders keep the first function (props
// it reads go through use_reactive).
template <typename F>
Memo<std::invoke_result_t<F&>> use_memo(F&& fn, std::source_location where = std::source_location::current()) {
  return use_hook([&] { return make_memo(std::forward<F>(fn), where); }, "use_memo", where);
}

// An effect registered on the first render: it runs after that render is applied
// and again after any render pass once something it read has changed. Each run
// owns what it starts: the tasks it spawns end and its on_cleanup callbacks run
// before the next run and when the component goes.
inline void use_effect(std::function<void()> fn, std::source_location where = std::source_location::current()) {
  use_hook(
      [&] {
        make_effect(std::move(fn), where);
        return detail::EffectHook{};
      },
      "use_effect", where);
}

// Runs `fn` when the component is removed.
inline void use_drop(std::function<void()> fn, std::source_location where = std::source_location::current()) {
  use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.add_drop(rt.current_scope(), std::move(fn));
        return detail::DropHook{};
      },
      "use_drop", where);
}

// The scope of the current component (for tasks started on its behalf later).
inline ScopeId use_scope(std::source_location where = std::source_location::current()) {
  return use_hook([] { return detail::runtime_or_fail().current_scope(); }, "use_scope", where);
}

// Makes `value` available to this component and everything below it; the value of
// the first render stays. Returns it.
template <typename T>
T provide_context(T value, std::source_location where = std::source_location::current()) {
  return use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.provide_context(rt.current_scope(), std::type_index(typeid(T)), std::make_shared<T>(value));
        return value;
      },
      "provide_context", where);
}

// The nearest value of type T provided above (or by this component); nothing when none.
template <typename T>
std::optional<T> try_use_context() {
  Runtime& rt = detail::runtime_or_fail();
  auto found = rt.find_context(rt.current_scope(), std::type_index(typeid(T)));
  if (!found) return std::nullopt;
  return *static_cast<T*>(found.get());
}

// Like try_use_context, for a context that must be there.
template <typename T>
T use_context() {
  auto v = try_use_context<T>();
  if (!v) detail::fail(std::string("use_context: nothing provides ") + typeid(T).name());
  return std::move(*v);
}

// Provides a context at the runtime's root (tests, hosts).
template <typename T>
void provide_root_context(Runtime& rt, T value) {
  rt.provide_context(rt.root_scope(), std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
}

// Serves the page's requests for "/<name>/…" while the component lives; the
// handler runs on the UI thread in this component's scope.
inline void use_asset_handler(std::string name, AssetHandler handler,
                              std::source_location where = std::source_location::current()) {
  use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.register_asset_handler(rt.current_scope(), std::move(name), std::move(handler));
        return detail::AssetHook{};
      },
      "use_asset_handler", where);
}

}  // namespace ui
