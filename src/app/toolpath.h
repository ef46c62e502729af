// The PATH fix of both start modes: a program started from the desktop gets a
// short PATH without the developer tools, so the cargo bin folder and the login
// shell's PATH are put in front, and duplicates are dropped.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_path.h"

namespace mq {

// PATH entries split at ":"; empty entries are kept, an empty value has none.
std::vector<std::string> split_path_list(std::string_view value);
// The entries joined with ":"; nothing when an entry holds ":" (it cannot be said).
std::optional<std::string> join_path_list(const std::vector<std::string>& entries);

// Where cargo keeps its tools: $CARGO_HOME/bin, else ~/.cargo/bin, else none.
std::optional<std::filesystem::path> cargo_bin_candidate(const std::optional<std::string>& cargo_home,
                                                         const std::optional<std::filesystem::path>& home);

// The new PATH: the cargo bin folder (when given), the login shell's entries, then
// the current entries, each added only when no equal path (component by
// component) is there yet. The current value when the entries cannot be joined.
std::string fixed_tool_path(std::string_view current, const std::optional<std::filesystem::path>& cargo_bin,
                            const std::optional<std::string>& login_shell_path);

// Reads PATH, CARGO_HOME and the home folder, asks `login_shell_path` for the
// login shell's PATH, and sets PATH when the value changes (logging "PATH for
// tools: …"). Call it before any thread of the program's own exists.
void fix_path_env(const std::function<std::optional<std::string>()>& login_shell_path);

// The login shell's PATH asked for on a thread of its own from construction on,
// so that the probe (a login shell, up to its time limit) delays nothing that
// runs no program. The probe's own programs get the environment's PATH.
//
// Two ways to use the answer:
// - apply() waits for it and makes the PATH fix in the environment, once. Call it
//   before the first child program is started and while no other thread of the
//   program's own runs (it sets PATH); later calls do nothing.
// - install() leaves the environment alone: it reads PATH, CARGO_HOME and the
//   home folder now and makes the fixed PATH the platform's tool PATH, so the
//   first program started or looked up waits for the probe (at most `limit`)
//   and every child gets the fixed PATH. Call it before threads that change the
//   environment run; it stays installed after this object is gone.
class BackgroundToolPath {
 public:
  explicit BackgroundToolPath(std::function<std::optional<std::string>()> login_shell_path);
  ~BackgroundToolPath();  // waits for the probe when apply() was never called
  BackgroundToolPath(const BackgroundToolPath&) = delete;
  BackgroundToolPath& operator=(const BackgroundToolPath&) = delete;
  void apply();
  void install(std::chrono::milliseconds limit = platform::kToolPathWaitLimit);

 private:
  struct Probe;
  std::unique_ptr<Probe> probe_;
  bool applied_ = false;
};

}  // namespace mq
