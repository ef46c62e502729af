// The IPA upload: the archive goes to App Store Connect through Apple's upload
// tool (`xcrun altool`), authenticated with the project's API key, and its
// version and build become the "Uploaded build" entry that App Review submits.
// The upload tool and the plist conversion exist on a Mac only; elsewhere the
// job fails at the first tool it needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// The version (CFBundleShortVersionString) and build number (CFBundleVersion)
// of the app in the archive, read with `unzip` and `plutil`; nothing when any
// of it cannot be read. Blocks on the child programs.
std::optional<std::pair<std::string, std::uint32_t>> read_ipa_version(const std::filesystem::path& ipa);

ui::Task<PublishOutcome> upload_ipa(std::filesystem::path project_folder, std::filesystem::path ipa, JobLog log);

}  // namespace mq
