// What a publishing job ends with: its final status and, when it succeeded, the
// entry its starter adds to the project's release history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/workspace/model/job_types.h"

namespace mq {

// The actions of the release history that other code looks for: App Review
// submits the build of the newest upload, and the Submit step counts as done for
// iOS once the version was submitted.
inline constexpr std::string_view kUploadedBuildAction = "Uploaded build";
inline constexpr std::string_view kSubmittedForReviewAction = "Submitted for review";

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
