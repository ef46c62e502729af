// The App Store Connect screenshot operations: the screenshot set of one display
// type in one version localization (found or created), emptying a set, one
// file's reservation, chunk uploads to the addresses handed out and commit, and
// the state of its processing after that.
#pragma once

#include <filesystem>
#include <string>

#include "src/app_store_connect/token.h"
#include "src/core/result.h"
#include "ui/task.h"

namespace mq {

// The id of the localization's set of this display type, created when missing.
ui::Task<Result<std::string>> find_or_create_screenshot_set(AppStoreConnectTokens tokens, std::string localization_id,
                                                            std::string display_code);

// Deletes the screenshots the set lists (its first 50); the deletions' answers
// are not looked at. Fails only when the list cannot be read.
ui::Task<Status> clear_screenshot_set(AppStoreConnectTokens tokens, std::string set_id);

// Reserves, uploads and commits one file into the set; gives the screenshot's id.
ui::Task<Result<std::string>> upload_screenshot_file(AppStoreConnectTokens tokens, std::string set_id,
                                                     std::filesystem::path file);

// Where App Store Connect is with a committed screenshot: "COMPLETE", "FAILED"
// (with its reasons, joined), or a state of the processing still under way.
struct ScreenshotDelivery {
  std::string state;
  std::string errors;
};

// Reads the screenshot's assetDeliveryState; a refused read is the failure.
ui::Task<Result<ScreenshotDelivery>> read_screenshot_delivery(AppStoreConnectTokens tokens, std::string screenshot_id);

}  // namespace mq
