/*
 * Asks locale_sources_for about each locale and joins the codes it has nothing for into one
 * message, such as "de, fr"; a project without locales yields no message.
 */
#include "src/workspace/jobs/generate/missing_images.h"

#include <fmt/format.h>

#include <vector>

#include "src/project/project_file.h"

namespace mq {

std::optional<std::string> missing_images_message(const ProjectState& state) {
  std::vector<std::string> missing;
  for (const std::string& code : state.locales) {
    if (locale_sources_for(state, code).empty()) missing.push_back(code);
  }
  if (missing.empty()) return std::nullopt;
  return fmt::format("No images for locale(s): {}. Add images in each language tab.",
                     fmt::join(missing, ", "));
}

}  // namespace mq
