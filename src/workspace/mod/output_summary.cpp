#include "src/workspace/mod/output_summary.h"

#include "src/workspace/mod/project_paths.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

std::optional<ListedFile>* slot_for(BuildOutputs& outputs, const fs::path& path) {
  const fs::path ext = path.extension();
  if (ext == ".ipa") return &outputs.ipa;
  if (ext == ".aab") return &outputs.aab;
  if (ext == ".apk") return &outputs.apk;
  return nullptr;
}

// Keeps the file when it is a regular file (links and folders do not count) of a
// built kind and newer than the one kept so far.
void note_built_file(BuildOutputs& outputs, const fs::path& path) {
  // The name first: only a file of a built kind is worth asking the system about.
  std::optional<ListedFile>* slot = slot_for(outputs, path);
  if (slot == nullptr) return;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return;
  const fs::file_time_type modified = fs::last_write_time(path, ec);
  if (ec) return;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return;
  if (*slot && !(modified > (*slot)->modified)) return;
  *slot = ListedFile{path, modified, static_cast<std::uint64_t>(size)};
}

void scan_built_files(BuildOutputs& outputs, const fs::path& folder) {
  for (const fs::path& entry : folder_entries(folder)) note_built_file(outputs, entry);
}

}  // namespace

BuildOutputs output_folder_summary(const fs::path& project_folder,
                                   std::string_view ios_artifact_path,
                                   std::string_view android_artifact_path) {
  BuildOutputs outputs;
  scan_built_files(outputs, project_folder);
  for (std::string_view artifact : {ios_artifact_path, android_artifact_path}) {
    const std::optional<fs::path> path = resolve_in_project(project_folder, artifact);
    if (!path) continue;
    std::error_code ec;
    if (fs::is_directory(*path, ec)) {
      scan_built_files(outputs, *path);
    } else {
      note_built_file(outputs, *path);
    }
  }
  return outputs;
}

}  // namespace mq
