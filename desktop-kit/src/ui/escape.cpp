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

struct EscapeState {
  std::string name;
  std::function<void()> handler;
};

// Installs the page listener and calls the handler for each boolean it sends.
// Anything else, or the page going away, ends the task; the listener then stays
// in the page with nobody listening.
ui::Task<void> escape_listener_task(std::shared_ptr<EscapeState> state) {
  ui::Eval listener = ui::eval_js(escape_listener_script(state->name));
  for (;;) {
    std::optional<ui::Json> value = co_await listener.recv();
    if (!value || !value->is_boolean()) co_return;
    if (state->handler) state->handler();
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
  auto& state = ui::use_hook([] { return std::make_shared<EscapeState>(EscapeState{next_escape_listener_name(), {}}); },
                             "use_escape");
  state->handler = std::move(on_escape);
  ui::use_hook([&] { return ui::spawn(escape_listener_task(state)); }, "use_escape task");
  ui::use_drop([name = state->name] { ui::eval_js(escape_removal_script(name)); });
}

}  // namespace kit
