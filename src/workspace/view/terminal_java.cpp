#include "src/workspace/view/terminal_java.h"

#include <utility>

#include "ui/hooks.h"

namespace mq {

TerminalJavaConfig configured_java_home_unknown(const JavaHomeTarget&) { return {}; }

ui::Memo<TerminalJavaConfig> make_terminal_config(JavaHomeTarget target, ui::Signal<std::uint32_t> terminal_rescan,
                                                  ConfiguredJavaHomeReader configured_java_home) {
  return ui::make_memo([target = std::move(target), terminal_rescan,
                        read = std::move(configured_java_home)] {
    (void)terminal_rescan.read();  // only the dependency matters, not the number
    return read(target);
  });
}

TerminalJavaState use_terminal_java(JavaHomeTarget target) {
  JavaHomeTarget kept = ui::use_hook([&] { return std::move(target); });
  auto rescan = ui::use_signal(std::uint32_t{0});
  auto config = ui::use_hook([&] {
    auto provided = ui::try_use_context<ConfiguredJavaHome>();
    ConfiguredJavaHomeReader read =
        provided && provided->read ? provided->read : ConfiguredJavaHomeReader(configured_java_home_unknown);
    return make_terminal_config(kept, rescan, std::move(read));
  });
  return {std::move(kept), rescan, config};
}

void raise_terminal_rescan(const ui::Signal<std::uint32_t>& terminal_rescan) {
  terminal_rescan.update([](std::uint32_t& n) { ++n; });
}

}  // namespace mq
