#include "src/workspace/mod/built_files.h"

#include "src/workspace/mod/output_summary.h"

namespace mq {

BuiltFiles find_built_files(const std::filesystem::path& folder, std::string_view ios_artifact_path,
                            std::string_view android_artifact_path) {
  // One search for the window and the MCP report, so both name the same files.
  BuildOutputs found = output_folder_summary(folder, ios_artifact_path, android_artifact_path);
  return BuiltFiles{std::move(found.ipa), std::move(found.aab), std::move(found.apk)};
}

}  // namespace mq
