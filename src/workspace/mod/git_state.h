// The git state of a project folder, as the App step shows it and its mark reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mq {

struct GitState {
  bool is_repo = false;                   // the folder lies inside a git work tree
  std::optional<std::string> remote;      // the origin remote's URL, else the first remote's name
  std::optional<std::uint32_t> unpushed;  // commits ahead of the upstream; none without one
  std::uint32_t changed_files = 0;        // changed or untracked paths
  std::string last_commit;                // committer date of the newest commit ("YYYY-MM-DD")
  friend bool operator==(const GitState&, const GitState&) = default;
};

// The start of every git command run in a project folder: `git -C folder`, with
// repositories that git would find by the folder (or a folder above it) looking
// like one refused. A clone may hold such a folder (HEAD, objects, refs and a
// config of its own, committed as plain files), and its config may name commands
// that status and ls-files run (core.fsmonitor); a real clone's ".git" is used.
std::vector<std::string> git_command_in(const std::filesystem::path& folder);

// Runs `git -C folder args…` (git from PATH, stdin empty) and gives its standard
// output, lossily decoded and trimmed; nothing when git cannot start or exits non-zero.
std::optional<std::string> run_git(const std::filesystem::path& folder,
                                   const std::vector<std::string>& args);

// The folder's git state from at most five git runs; a run that fails leaves its
// field empty. A folder outside any work tree (or a missing git) gives the empty state.
GitState probe_git_state(const std::filesystem::path& folder);

}  // namespace mq
