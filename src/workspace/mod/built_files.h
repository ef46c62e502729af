// The newest IPA, AAB and APK of a project, as the project view's derived check
// `built_files` finds them.
#pragma once

#include <filesystem>
#include <string_view>

#include "src/workspace/model/job_types.h"

namespace mq {

// The project folder's own files first, then each artifact path (a file, or a
// folder's direct entries); a later file of a kind wins only when strictly newer.
BuiltFiles find_built_files(const std::filesystem::path& folder, std::string_view ios_artifact_path,
                            std::string_view android_artifact_path);

}  // namespace mq
