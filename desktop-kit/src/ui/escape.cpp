#include "desktop-kit/src/ui/escape.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "ui/ui.h"

namespace kit {

namespace {

// Numbers the listeners, so that several components can listen at once without
// overwriting each other's window property.
std::atomic<std::uint64_t> escape_counter{0};

// Installs the page listener and calls the handler (the latest render's, from
// use_reactive) for each boolean it sends. Anything else, or the page going
// away, ends the task; the listener then stays in the page with nobody listening.
ui::Task<void> escape_listener_task(std::string name, ui::Signal<std::function<void()>> handler) {
  ui::Eval listener = ui::eval_js(escape_listener_script(name));
  for (;;) {
    std::optional<ui::Json> value = co_await listener.recv();
    if (!value || !value->is_boolean()) co_return;
    std::function<void()> fn = handler.alive() ? handler.peek() : nullptr;
    if (fn) fn();
  }
}

}  // namespace

std::string next_escape_listener_name() {
  return "_kitEscape" + std::to_string(escape_counter.fetch_add(1, std::memory_order_seq_cst));
}

std::string escape_listener_script(std::string_view name) {
  const std::string n(name);
  // `send` is the page-side half of the script's channel.
  return "if (window." + n + ") window.removeEventListener('keydown', window." + n + ");window." + n +
         " = (e) => { if (e.key === 'Escape') send(true); };window.addEventListener('keydown', window." + n +
         ");";
}

std::string escape_removal_script(std::string_view name) {
  const std::string n(name);
  return "if (window." + n + ") { window.removeEventListener('keydown', window." + n + "); delete window." + n +
         "; }";
}

void use_escape(std::function<void()> on_escape) {
  auto handler = ui::use_reactive(std::move(on_escape));  // the latest render's handler
  const std::string& name = ui::use_hook([] { return next_escape_listener_name(); }, "use_escape");
  ui::use_hook([&] { return ui::spawn(escape_listener_task(name, handler)); }, "use_escape task");
  ui::use_drop([name] { ui::eval_js(escape_removal_script(name)); });
}

}  // namespace kit
