// The App Review submission: waits until App Store Connect has processed the
// uploaded build, answers its export-compliance question when the project says
// the app uses only exempt encryption, attaches it to the version being edited
// and submits that version for review. Progress goes to the job's log; the
// outcome is the final status and the release entry "Submitted for review".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// How often, and how many times, the build is looked for.
inline constexpr std::chrono::seconds kBuildPollInterval{30};
inline constexpr int kBuildPollChecks = 60;

struct ReviewInputs {
  std::filesystem::path project_folder;
  std::string bundle_id;  // trimmed
  std::string version;
  std::uint32_t build = 0;
  bool exempt_encryption = false;
};

// The steps, each logged as it begins; the failure text is the job's.
ui::Task<Status> submit_for_review(JobLog log, ReviewInputs inputs);

// submit_for_review as the job's outcome: finished "{version} ({build})
// submitted for review" with its release entry, or failed with the text.
ui::Task<PublishOutcome> run_review_submission(ReviewInputs inputs, JobLog log);

}  // namespace mq
