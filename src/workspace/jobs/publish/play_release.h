// The Play release: the project's newest AAB on the chosen track, in one edit.
// A bundle whose versionCode is not above every versionCode already on Play's
// tracks is refused before it is uploaded. Progress goes to the job's log; the
// outcome is the final status "{version} ({versionCode}) on {track}" and the
// release entry "Released to {track} ({status})".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/model/file_labels.h"
#include "src/workspace/runner/job_log.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

struct PlayReleaseInputs {
  std::filesystem::path project_folder;
  std::string project_slug;
  std::string android_package;  // as stored; the fallback package name
  ListedFile aab;
  std::string track;                                               // as stored: internal, alpha, beta or production
  std::string version;                                             // trimmed
  std::string release_status;                                      // as stored: draft or completed
  std::vector<std::pair<std::string, std::string>> release_notes;  // (Play language, text)
};

// The highest versionCode on any track of a tracks reply, with the name of the
// first track that holds it; nothing when no code counts.
std::optional<std::pair<std::uint32_t, std::string>> highest_play_version_code(const StoreJson& reply);

// [{"language": …, "text": …}, …] in the order of the notes.
StoreJson release_notes_json(const std::vector<std::pair<std::string, std::string>>& notes);

// The release itself; gives the uploaded versionCode.
ui::Task<Result<std::uint32_t>> release_android_bundle(PlayReleaseInputs inputs, JobLog log);

ui::Task<PublishOutcome> run_play_release(PlayReleaseInputs inputs, JobLog log);

}  // namespace mq
