// Hooks: the state of a component instance, found by the order of the calls in
// its render (call them unconditionally, in the same order, on every render).
//
//   ui::Node Counter() {
//     auto count = ui::use_signal(0);
//     auto doubled = ui::use_memo([=] { return count.read() * 2; });
//     ui::use_effect([=] { ui::eval_js(fmt::format("document.title = '{}';", count.read())); });
//     return ui::button().on_click([=] { count.set(count.peek() + 1); }).text(std::to_string(doubled.read()));
//   }
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
std::invoke_result_t<F&>& use_hook(F&& init, const char* name = "use_hook") {
  using T = std::invoke_result_t<F&>;
  Runtime& rt = detail::runtime_or_fail();
  bool fresh = false;
  auto& slot = rt.next_hook(name, fresh);
  if (fresh) slot = std::make_unique<detail::HookValue<T>>(init());
  auto* hook = dynamic_cast<detail::HookValue<T>*>(slot.get());
  if (!hook) detail::fail(std::string(name) + ": the component called its hooks in a different order");
  return hook->value;
}

// A signal made on the first render: with a value, or with a function that makes it
// (so that the work is done once).
template <typename F>
  requires std::invocable<F&>
Signal<std::invoke_result_t<F&>> use_signal(F&& init) {
  return use_hook([&] { return make_signal(init()); }, "use_signal");
}
template <typename T>
  requires(!std::invocable<T&>)
Signal<std::decay_t<T>> use_signal(T&& value) {
  return use_hook([&] { return make_signal(std::forward<T>(value)); }, "use_signal");
}

// A memo made on the first render; later renders keep the first function.
template <typename F>
Memo<std::invoke_result_t<F&>> use_memo(F&& fn) {
  return use_hook([&] { return make_memo(std::forward<F>(fn)); }, "use_memo");
}

// An effect registered on the first render: it runs after that render is applied
// and again after any render pass once something it read has changed.
inline void use_effect(std::function<void()> fn) {
  use_hook(
      [&] {
        make_effect(std::move(fn));
        return detail::EffectHook{};
      },
      "use_effect");
}

// Runs `fn` when the component is removed.
inline void use_drop(std::function<void()> fn) {
  use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.add_drop(rt.current_scope(), std::move(fn));
        return detail::DropHook{};
      },
      "use_drop");
}

// The scope of the current component (for tasks started on its behalf later).
inline ScopeId use_scope() {
  return use_hook([] { return detail::runtime_or_fail().current_scope(); }, "use_scope");
}

// Makes `value` available to this component and everything below it; the value of
// the first render stays. Returns it.
template <typename T>
T provide_context(T value) {
  return use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.provide_context(rt.current_scope(), std::type_index(typeid(T)), std::make_shared<T>(value));
        return value;
      },
      "provide_context");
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
inline void use_asset_handler(std::string name, AssetHandler handler) {
  use_hook(
      [&] {
        Runtime& rt = detail::runtime_or_fail();
        rt.register_asset_handler(rt.current_scope(), std::move(name), std::move(handler));
        return detail::AssetHook{};
      },
      "use_asset_handler");
}

}  // namespace ui
