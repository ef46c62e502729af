// The check both screenshot jobs make before they start: every store language
// needs at least one raw screenshot.
#pragma once

#include <optional>
#include <string>

#include "src/project/project_state.h"

namespace mq {

// "No images for locale(s): {}. Add images in each language tab." with the codes
// of `locales` that have no raw screenshot, in their order; nothing when every
// language has one. Keys of `locale_sources` outside `locales` play no part.
std::optional<std::string> missing_images_message(const ProjectState& state);

}  // namespace mq
