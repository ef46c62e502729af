/*
 * Turns a typed path into a usable one, expanding the home folder first so that the absolute test
 * sees the expanded result.
 */
#include "src/workspace/mod/project_paths.h"

#include "platform/known_folders.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_in_project(const fs::path& folder, std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  fs::path path = platform::expand_home(text);
  if (path.is_absolute()) return path;
  return folder / path;
}

}  // namespace mq
