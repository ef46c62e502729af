// The Google Play listing upload: inside one edit, every store language's
// listing texts and its phone screenshots and feature graphic, then the commit.
// Images that break Play's limits fail the job before the edit is opened, and
// an edit into which nothing was uploaded is discarded, never committed.
// Progress goes to the job's log; the outcome is the job's final status
// ("Uploaded" when done) and the release entry "Listing uploaded".
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/imaging/store_export.h"
#include "src/project/project_state.h"
#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// Google Play takes at most this many phone screenshots per language.
inline constexpr std::size_t kMaxPlayPhoneScreenshots = 8;

struct PlayImageType {
  std::string_view type;   // the listing image type as the API's paths name it
  std::string_view label;  // the exported-image label text that selects its files
};

inline constexpr std::array<PlayImageType, 2> play_image_types = {{
    {"phoneScreenshots", "Android Phone"},
    {"featureGraphic", "Android Feature"},
}};

// The project's store languages as they are when the job reaches them.
struct PlayLanguages {
  std::vector<std::string> locales;
  std::string locale;  // the current language, used when `locales` is empty
};

// Copies taken when the job starts, except the languages, which are read from
// the live project once the edit exists.
struct PlayListingInputs {
  std::filesystem::path project_folder;
  std::string android_package;  // as stored; the fallback package name
  std::vector<ExportedImage> output_entries;
  std::map<std::string, StoreText> store_texts;
  std::string app_name;  // as stored
  std::string version;   // trimmed
  std::function<PlayLanguages()> languages;
};

// An exported Play image whose file still exists.
bool is_play_image_entry(const ExportedImage& entry);

// The paths of the entries whose label holds the type's label text and the tag.
std::vector<std::filesystem::path> android_phone_files(const std::vector<ExportedImage>& entries, std::string_view tag);
std::vector<std::filesystem::path> android_feature_files(const std::vector<ExportedImage>& entries,
                                                         std::string_view tag);

ui::Task<PublishOutcome> upload_play_listing(PlayListingInputs inputs, JobLog log);

}  // namespace mq
