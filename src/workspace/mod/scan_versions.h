// Completing a project's version, next build numbers and provisioning profile on
// every load, from its own files, else the settings, else fixed defaults.
#pragma once

#include <filesystem>

#include "src/project/project_state.h"
#include "src/project/settings.h"

namespace mq {

// Fills a blank `version`, an `ios_build_number` or `android_version_code` of 0
// (with the number found plus one), and an empty `provisioning_profile` when the
// settings' profile fits the bundle id. Returns whether it set any of them.
bool sync_build_numbers_from_files(ProjectState& state, const std::filesystem::path& folder,
                                   const Settings& settings);

}  // namespace mq
