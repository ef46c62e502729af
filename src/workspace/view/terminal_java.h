// The Java card's fold-out panel that makes new terminal windows use the same Java
// as the program's builds: where the JAVA_HOME lines go and what they say, add,
// switch and remove, and a check of what a fresh terminal really gets. What the
// profile holds is read once when the panel appears and again only after the
// panel itself set or removed the lines (not on every render).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/workspace/java/java_discovery.h"
#include "src/workspace/java/terminal_java_home.h"
#include "src/workspace/model/job_types.h"
#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// Reads what the profile sets up; never fails (an error reads as nothing set up).
using ConfiguredJavaHomeReader = std::function<TerminalJavaSetup(const ShellProfile&)>;

// The reader the panel uses, provided as a context; without one, the profile on
// disk is read with configured_java_home.
struct ConfiguredJavaHome {
  ConfiguredJavaHomeReader read;
};

// The panel's state, made by use_terminal_java in its first render.
struct TerminalJavaState {
  ShellProfile profile;                          // fixed for the panel's life
  ui::Signal<std::uint32_t> terminal_rescan;     // raised after a set or a remove
  ui::Memo<TerminalJavaSetup> terminal_config;   // read again on each rise only
};

// The memo over the reader for `profile`, computed now and again only when
// `terminal_rescan` is written. Not a hook.
ui::Memo<TerminalJavaSetup> make_terminal_config(ShellProfile profile, ui::Signal<std::uint32_t> terminal_rescan,
                                                 ConfiguredJavaHomeReader read);

// Hooks, in this order: the profile, `terminal_rescan` (0) and `terminal_config`.
TerminalJavaState use_terminal_java(ShellProfile profile);

// Asks for the configured value to be read again.
void raise_terminal_rescan(const ui::Signal<std::uint32_t>& terminal_rescan);

using ProbePairs = std::vector<std::pair<std::string, std::string>>;

// Asks a new login shell (and the project's Gradle wrapper, when there is one) on
// the blocking pool, stores the pairs (none when the probe ended abnormally) and
// puts the status back to idle.
ui::Task<void> probe_terminal_java(ShellProfile profile, std::optional<std::filesystem::path> gradle_folder,
                                   ui::Signal<ProbePairs> result, ui::Signal<JobStatus> status);

// The warning about what a new terminal runs, from the probe's pairs; nothing when
// the terminal's Java works with the project's Gradle or cannot be read.
std::optional<std::string> terminal_java_warning(const ProbePairs& pairs, bool on, std::string_view add_label,
                                                 std::uint32_t java_major, std::uint32_t gradle_major,
                                                 std::uint32_t gradle_minor);

struct TerminalJavaProps {
  JavaInstall java;  // the Java the program's builds use
  std::uint32_t gradle_major = 8;
  std::uint32_t gradle_minor = 10;
  friend bool operator==(const TerminalJavaProps&, const TerminalJavaProps&) = default;
};

// The panel over the user's shell profile (from the build card services);
// nothing when the user has no home folder.
ui::Node TerminalJava(const TerminalJavaProps& props);

}  // namespace mq
