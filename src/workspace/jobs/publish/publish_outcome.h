// What a publishing job ends with: its final status and, when it succeeded, the
// entry its starter adds to the project's release history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/workspace/view/job_types.h"

namespace mq {

struct ReleaseEntry {
  std::string platform;  // "ios" or "android"
  std::string version;
  std::uint32_t build = 0;
  std::string action;
  friend bool operator==(const ReleaseEntry&, const ReleaseEntry&) = default;
};

struct PublishOutcome {
  JobStatus status;
  std::optional<ReleaseEntry> release;  // only with a finished status
};

}  // namespace mq
