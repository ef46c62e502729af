// Saves the project's logo as a true PNG file, whatever the source format and the
// destination's extension (store validators read a file's real format).
#pragma once

#include <filesystem>

#include "src/core/result.h"

namespace mq {

// Decodes the source image and writes it as an RGBA PNG over `dest`, keeping its
// transparency. Fails with the decoder's, encoder's or file system's text.
Status convert_logo_to_png(const std::filesystem::path& source, const std::filesystem::path& dest);

}  // namespace mq
