// The newest built file of each kind (IPA, AAB, APK) that a project has made.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "src/workspace/model/file_labels.h"

namespace mq {

struct BuildOutputs {
  std::optional<ListedFile> ipa;
  std::optional<ListedFile> aab;
  std::optional<ListedFile> apk;
  friend bool operator==(const BuildOutputs&, const BuildOutputs&) = default;
};

// Looks at the regular files directly inside the project folder, then at each
// artifact path (resolved inside the project; a folder contributes its direct
// files). Extensions match exactly in lower case; a later file replaces an earlier
// one of its kind only when strictly newer. Never fails: what cannot be read is
// skipped.
BuildOutputs output_folder_summary(const std::filesystem::path& project_folder,
                                   std::string_view ios_artifact_path,
                                   std::string_view android_artifact_path);

}  // namespace mq
