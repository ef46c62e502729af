// The git state of a project folder, as the App step shows it and its mark reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mq {

struct GitState {
  bool is_repo = false;                   // the folder lies inside a git work tree
  std::optional<std::string> remote;      // the origin remote's URL
  std::optional<std::uint32_t> unpushed;  // commits ahead of the upstream; none without one
  std::uint32_t changed_files = 0;        // uncommitted changes
  friend bool operator==(const GitState&, const GitState&) = default;
};

}  // namespace mq
