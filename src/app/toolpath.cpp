/*
 * Works out a fuller PATH from cargo's bin folder, the login shell's PATH and the present one.
 * BackgroundToolPath starts the shell probe on its own thread, and its result is used in one of
 * two ways: apply waits for it and changes this process's environment, while install hands the
 * tool_path provider a way to ask for it with a time limit. Both build the value with
 * fixed_tool_path.
 */
#include "src/app/toolpath.h"

#include <future>
#include <system_error>
#include <utility>

#include <cstdlib>

#include "platform/known_folders.h"
#include "src/core/environment.h"
#include "src/core/log.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  // An empty value lists no entries; an empty entry in PATH would mean the current folder.
  if (value.empty()) return out;
  for (auto part : split(value, ':')) out.emplace_back(part);
  return out;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // PATH has no way to escape a colon, so an entry that holds one would be read back as two.
    if (entries[i].find(':') != std::string::npos) return std::nullopt;
    if (i) out += ':';
    out += entries[i];
  }
  return out;
}

std::optional<std::filesystem::path> cargo_bin_candidate(const std::optional<std::string>& cargo_home,
                                                         const std::optional<std::filesystem::path>& home) {
  // An empty CARGO_HOME counts as unset. "/opt/cargo" gives "/opt/cargo/bin"; otherwise the folder
  // is sought under the home folder.
  if (cargo_home && !cargo_home->empty()) return std::filesystem::path(*cargo_home) / "bin";
  if (home) return *home / ".cargo" / "bin";
  return std::nullopt;
}

// Earlier sources win, and a repeated entry keeps its first place. With cargo "/c/bin", shell
// "/usr/local/bin:/usr/bin" and current "/usr/bin:/bin", the result is
// "/c/bin:/usr/local/bin:/usr/bin:/bin".
std::string fixed_tool_path(std::string_view current, const std::optional<std::filesystem::path>& cargo_bin,
                            const std::optional<std::string>& login_shell_path) {
  std::vector<std::string> entries;
  auto add = [&](const std::string& entry) {
    for (const auto& e : entries) {
      if (path_equal(e, entry)) return;
    }
    entries.push_back(entry);
  };
  if (cargo_bin) add(cargo_bin->native());
  if (login_shell_path) {
    for (const auto& e : split_path_list(*login_shell_path)) add(e);
  }
  for (const auto& e : split_path_list(current)) add(e);
  auto joined = join_path_list(entries);
  // The other entries come from splitting at colons, so the join fails just when the cargo folder
  // holds one; the current PATH is then kept whole.
  return joined ? *joined : std::string(current);
}

namespace {

// What the fix starts from, read from the environment and the file system.
struct PathStart {
  std::string current;
  std::optional<std::filesystem::path> cargo_bin;
};

PathStart read_path_start() {
  PathStart start{env_var("PATH").value_or(""), cargo_bin_candidate(env_var("CARGO_HOME"), platform::home_dir())};
  std::error_code ec;
  // A cargo folder that does not exist, or cannot be examined, is left out; the error code keeps
  // the check from throwing.
  if (start.cargo_bin && !std::filesystem::is_directory(*start.cargo_bin, ec)) start.cargo_bin.reset();
  return start;
}

// The fixed PATH, logged when it differs from the current one.
std::string fixed_and_logged(const PathStart& start, const std::optional<std::string>& shell_path) {
  std::string next = fixed_tool_path(start.current, start.cargo_bin, shell_path);
  if (next != start.current) log_event(LogLevel::Info, "marquelind::toolpath", "PATH for tools: " + next);
  return next;
}

}  // namespace

void fix_path_env(const std::function<std::optional<std::string>()>& login_shell_path) {
  const PathStart start = read_path_start();
  std::optional<std::string> shell_path = login_shell_path ? login_shell_path() : std::nullopt;
  std::string next = fixed_and_logged(start, shell_path);
  if (next == start.current) return;
  // setenv is not safe while other threads read the environment, so this belongs before threads
  // that do so are started.
  setenv("PATH", next.c_str(), 1);
}

struct BackgroundToolPath::Probe {
  std::shared_future<std::optional<std::string>> path;
};

BackgroundToolPath::BackgroundToolPath(std::function<std::optional<std::string>()> login_shell_path)
    : probe_(std::make_unique<Probe>()) {
  if (!login_shell_path) {
    // With no probe to run, a ready empty result lets apply and install work without a special
    // case.
    std::promise<std::optional<std::string>> none;
    none.set_value(std::nullopt);
    probe_->path = none.get_future().share();
    return;
  }
  // The shell the probe starts must not wait for the tool PATH it is to give.
  auto probe = [ask = std::move(login_shell_path)] {
    // The scope is opened inside the closure because its mark belongs to the thread that runs the
    // probe, whichever that turns out to be.
    platform::ToolPathProbeScope scope;
    return ask();
  };
  try {
    // The closure is copied here, not moved, because the fallback below needs it if no thread can
    // be started.
    probe_->path = std::async(std::launch::async, probe).share();
  } catch (const std::system_error&) {
    // No thread to spare: the probe runs when the fix is first needed.
    probe_->path = std::async(std::launch::deferred, std::move(probe)).share();
  }
}

BackgroundToolPath::~BackgroundToolPath() {
  // Waits for a running probe to end; a deferred one that has not run yet is run by this wait.
  if (probe_->path.valid()) probe_->path.wait();
}

void BackgroundToolPath::apply() {
  if (applied_) return;
  // Set before the work, so a second call does nothing.
  applied_ = true;
  std::optional<std::string> shell_path = probe_->path.get();
  fix_path_env([&shell_path] { return shell_path; });
}

void BackgroundToolPath::install(std::chrono::milliseconds limit) {
  // The provider holds its own copies of the starting values and the shared future, so it does not
  // refer back to this object. The starting PATH is the one in force at this call.
  platform::install_tool_path_provider(
      [start = read_path_start(), probe = probe_->path](std::chrono::milliseconds wait) -> std::optional<std::string> {
        // A deferred probe (no thread was free) runs here, on the first caller's thread.
        if (probe.wait_for(wait) == std::future_status::timeout) return std::nullopt;
        // Reached for a finished or a deferred probe. A shell that gave nothing still yields an
        // answer, built from the cargo folder and the current PATH.
        return fixed_and_logged(start, probe.get());
      },
      limit);
}

}  // namespace mq
