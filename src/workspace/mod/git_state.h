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

// Runs `git -C folder args…` (git from PATH, stdin empty) and gives its standard
// output, lossily decoded and trimmed; nothing when git cannot start or exits non-zero.
std::optional<std::string> run_git(const std::filesystem::path& folder,
                                   const std::vector<std::string>& args);

// The folder's git state from at most five git runs; a run that fails leaves its
// field empty. A folder outside any work tree (or a missing git) gives the empty state.
GitState probe_git_state(const std::filesystem::path& folder);

}  // namespace mq
