#include "src/workspace/mod/project_paths.h"

#include "platform/known_folders.h"
#include "src/core/text.h"
#include "src/workspace/accounts/android_signing.h"

namespace mq {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_in_project(const fs::path& folder, std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  fs::path path = platform::expand_home(text);
  if (path.is_absolute()) return path;
  return folder / path;
}

std::string project_key_alias(const ProjectState& state) { return default_key_alias(state); }

}  // namespace mq
