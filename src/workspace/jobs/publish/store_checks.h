// The two connection tests of the Accounts step: each makes a real token from
// the project's key settings and checks that the store lets that key reach the
// project's app, changing nothing in the store. The result is the test's final
// status (finished or failed); the starter writes it.
#pragma once

#include <filesystem>
#include <string>

#include "src/workspace/model/job_types.h"
#include "ui/task.h"

namespace mq {

// Looks the app up by its (trimmed) bundle id. Without a bundle id the key is
// still proven by one read before "Authenticated. …".
ui::Task<JobStatus> check_app_store_connection(std::filesystem::path project_folder, std::string bundle_id);

// Opens an edit for the package and deletes it again at once.
ui::Task<JobStatus> check_play_connection(std::filesystem::path project_folder, std::string package);

}  // namespace mq
