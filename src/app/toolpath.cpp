#include "src/app/toolpath.h"

#include <future>
#include <system_error>

#include <cstdlib>
#include <system_error>

#include "platform/known_folders.h"
#include "src/core/environment.h"
#include "src/core/log.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  if (value.empty()) return out;
  for (auto part : split(value, ':')) out.emplace_back(part);
  return out;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(':') != std::string::npos) return std::nullopt;
    if (i) out += ':';
    out += entries[i];
  }
  return out;
}

std::optional<std::filesystem::path> cargo_bin_candidate(const std::optional<std::string>& cargo_home,
                                                         const std::optional<std::filesystem::path>& home) {
  if (cargo_home && !cargo_home->empty()) return std::filesystem::path(*cargo_home) / "bin";
  if (home) return *home / ".cargo" / "bin";
  return std::nullopt;
}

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
  return joined ? *joined : std::string(current);
}

void fix_path_env(const std::function<std::optional<std::string>()>& login_shell_path) {
  std::string current = env_var("PATH").value_or("");
  auto cargo_bin = cargo_bin_candidate(env_var("CARGO_HOME"), platform::home_dir());
  std::error_code ec;
  if (cargo_bin && !std::filesystem::is_directory(*cargo_bin, ec)) cargo_bin.reset();
  std::optional<std::string> shell_path = login_shell_path ? login_shell_path() : std::nullopt;
  std::string next = fixed_tool_path(current, cargo_bin, shell_path);
  if (next == current) return;
  log_event(LogLevel::Info, "marquelind::toolpath", "PATH for tools: " + next);
  setenv("PATH", next.c_str(), 1);
}

struct BackgroundToolPath::Probe {
  std::future<std::optional<std::string>> path;
};

BackgroundToolPath::BackgroundToolPath(std::function<std::optional<std::string>()> login_shell_path)
    : probe_(std::make_unique<Probe>()) {
  if (!login_shell_path) {
    std::promise<std::optional<std::string>> none;
    none.set_value(std::nullopt);
    probe_->path = none.get_future();
    return;
  }
  try {
    probe_->path = std::async(std::launch::async, std::move(login_shell_path));
  } catch (const std::system_error&) {
    // No thread to spare: the probe runs when the fix is applied.
    probe_->path = std::async(std::launch::deferred, std::move(login_shell_path));
  }
}

BackgroundToolPath::~BackgroundToolPath() {
  if (probe_->path.valid()) probe_->path.wait();
}

void BackgroundToolPath::apply() {
  if (applied_) return;
  applied_ = true;
  std::optional<std::string> shell_path = probe_->path.get();
  fix_path_env([&shell_path] { return shell_path; });
}

}  // namespace mq
