// The screenshot phase of the App Store listing upload: for every language and
// each of four iPhone and iPad display types, the exported images replace the
// screenshots of the version's set of that type.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/app_store_connect/token.h"
#include "src/core/result.h"
#include "src/imaging/store_export.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// The 6.9" iPhone's display type, kept in one place. App Store Connect has no
// type of its own for it (a set of "APP_IPHONE_69" is refused): its screenshots
// go into the 6.7" set, which takes both sizes.
inline constexpr std::string_view kIphone69DisplayType = "APP_IPHONE_67";

// App Store Connect takes at most this many screenshots per display type.
inline constexpr std::size_t kMaxScreenshotsPerSet = 10;

// After a set's files are committed, their processing is read this often, for
// at most this long per set, on the UI layer's clock.
inline constexpr std::chrono::seconds kProcessingPollInterval{2};
inline constexpr std::chrono::seconds kProcessingWaitLimit{60};

struct ScreenshotDisplayType {
  std::string_view label;  // the export size's label, as the generator writes it
  std::string_view code;   // App Store Connect's screenshotDisplayType
};

// The display types in the order they are walked for every language.
inline constexpr std::array<ScreenshotDisplayType, 4> screenshot_display_types = {{
    {"iPhone 6.9\" Display", kIphone69DisplayType},
    {"iPhone 6.7\" Display", "APP_IPHONE_67"},
    {"iPhone 6.5\" Display", "APP_IPHONE_65"},
    {"iPad Pro (12.9-inch)", "APP_IPAD_PRO_3GEN_129"},
}};

// The exported files of the display type and language that still exist, in
// entry order; else the PNGs named after the type in the language's folder
// under the iOS screenshot folder, in name order.
std::vector<std::filesystem::path> choose_screenshot_files(std::string_view language, const ScreenshotDisplayType& type,
                                                           const std::vector<ExportedImage>& entries,
                                                           const std::filesystem::path& ios_screenshot_folder);

// Replaces the screenshots of every language that has a localization; the
// failure text ends the job. Of two display types with one set (6.9" and 6.7"),
// the first with files fills it and the other is skipped, so that the set is not
// emptied again and holds one size. A display type with more files than App Store
// Connect takes fails the phase before anything is deleted. Each set's files
// are then followed until App Store Connect has processed them: one it could not
// process fails its language (the other languages go on) and the phase.
ui::Task<Status> upload_app_store_screenshots(JobLog log, AppStoreConnectTokens tokens,
                                              std::vector<std::string> languages,
                                              std::map<std::string, std::string> store_localizations,
                                              std::vector<ExportedImage> entries,
                                              std::filesystem::path ios_screenshot_folder);

}  // namespace mq
