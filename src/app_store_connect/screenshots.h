// The App Store Connect screenshot operations: the screenshot set of one display
// type in one version localization (found or created), emptying a set, and one
// file's reservation, chunk uploads to the addresses handed out, and commit.
#pragma once

#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "ui/task.h"

namespace mq {

// The id of the localization's set of this display type, created when missing.
ui::Task<Result<std::string>> find_or_create_screenshot_set(std::string token, std::string localization_id,
                                                            std::string display_code);

// Deletes the screenshots the set lists (its first 50); the deletions' answers
// are not looked at. Fails only when the list cannot be read.
ui::Task<Status> clear_screenshot_set(std::string token, std::string set_id);

// Reserves, uploads and commits one file into the set.
ui::Task<Status> upload_screenshot_file(std::string token, std::string set_id, std::filesystem::path file);

}  // namespace mq
