// Which Java new terminal windows get: the value the Java card's terminal panel
// shows, read once when the panel appears and again only after the panel itself
// set or removed the terminal Java (reading it starts a program and blocks the
// UI thread, so it is not read on every render).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/signal.h"

namespace mq {

// Where the terminal JAVA_HOME set-up writes and reads its value: a shell
// profile that new terminals read (empty: the login shell's own profile).
struct JavaHomeTarget {
  std::filesystem::path shell_profile;
  friend bool operator==(const JavaHomeTarget&, const JavaHomeTarget&) = default;
};

// What the set-up has configured for new terminals.
struct TerminalJavaConfig {
  // 1-based lines of the target that set JAVA_HOME but were not written by the set-up.
  std::vector<std::uint32_t> other_lines;
  // The JAVA_HOME the set-up configured; nothing when none is or it cannot be read.
  std::optional<std::string> configured_home;
  friend bool operator==(const TerminalJavaConfig&, const TerminalJavaConfig&) = default;
};

// Reads the configured value back; never fails (an error reads as nothing configured).
using ConfiguredJavaHomeReader = std::function<TerminalJavaConfig(const JavaHomeTarget&)>;

// The reader the panel uses, provided as a context by whoever knows how to read
// the set-up; without one, nothing reads as configured.
struct ConfiguredJavaHome {
  ConfiguredJavaHomeReader read;
};

// The reader used when none is provided: nothing configured.
TerminalJavaConfig configured_java_home_unknown(const JavaHomeTarget& target);

// The panel's state, made by use_terminal_java in its first render.
struct TerminalJavaState {
  JavaHomeTarget target;                         // fixed for the panel's life
  ui::Signal<std::uint32_t> terminal_rescan;     // raised after a set or a remove
  ui::Memo<TerminalJavaConfig> terminal_config;  // read again on each rise only
};

// The memo over `configured_java_home` for `target`, computed now and again only
// when `terminal_rescan` is written. Not a hook.
ui::Memo<TerminalJavaConfig> make_terminal_config(JavaHomeTarget target, ui::Signal<std::uint32_t> terminal_rescan,
                                                  ConfiguredJavaHomeReader configured_java_home);

// Hooks, in this order: the target, `terminal_rescan` (0) and `terminal_config`,
// which reads through the provided ConfiguredJavaHome.
TerminalJavaState use_terminal_java(JavaHomeTarget target);

// Asks for the configured value to be read again.
void raise_terminal_rescan(const ui::Signal<std::uint32_t>& terminal_rescan);

}  // namespace mq
