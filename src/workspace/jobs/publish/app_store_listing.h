// The App Store listing upload: the app and the version being edited, the app's
// name, the store languages the version lacks, each language's texts, then the
// screenshots of every language and display type. Progress goes to the job's
// log; the outcome is the job's final status ("Uploaded" when done) and the
// release entry "Listing uploaded".
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/imaging/store_export.h"
#include "src/project/project_state.h"
#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// Copies taken when the job starts; later edits of the project do not reach it.
struct AppStoreListingInputs {
  std::filesystem::path project_folder;
  std::string bundle_id;  // as stored
  std::string version;    // trimmed, a valid version
  std::string app_name;   // as stored
  std::vector<std::string> languages;
  std::map<std::string, StoreText> store_texts;
  std::string support_url;
  std::vector<ExportedImage> output_entries;
  std::filesystem::path ios_screenshot_folder;  // the project's fastlane/screenshots/ios
};

ui::Task<PublishOutcome> upload_app_store_listing(AppStoreListingInputs inputs, JobLog log);

}  // namespace mq
