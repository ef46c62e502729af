// Completing a project's identity from its own files on every load: app name,
// slug, bundle identifiers, and for a just-created project its platform and
// version. Fields that hold a value are never overwritten; no file is written.
#pragma once

#include <filesystem>

#include "src/project/project_state.h"

namespace mq {

// Fills the blank ones of `app_name`, `project_slug`, `ios_bundle_id` and
// `android_bundle_id` from the project's files; returns whether it filled any.
bool sync_identity_from_files(ProjectState& state, const std::filesystem::path& folder);

}  // namespace mq
