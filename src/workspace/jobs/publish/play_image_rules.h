// The limits Google Play holds listing images to, checked on the files before
// an edit is opened, so that a listing Play would refuse halfway is never begun.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace mq {

// Play takes listing images up to 15 MiB.
inline constexpr std::uint64_t kMaxPlayImageBytes = 15'728'640;
// A phone screenshot's sides lie within these, the longer at most twice the shorter.
inline constexpr std::uint32_t kMinPlayScreenshotSide = 320;
inline constexpr std::uint32_t kMaxPlayScreenshotSide = 3840;
// The one size of a feature graphic.
inline constexpr std::uint32_t kFeatureGraphicWidth = 1024;
inline constexpr std::uint32_t kFeatureGraphicHeight = 500;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG or JPEG file's header gives, read from its first bytes; else
// the reason it has none.
Result<ImageSize> encoded_image_size(std::string_view bytes);

// The rule of the image type ("phoneScreenshots", "featureGraphic") that an image
// of this many bytes and this header breaks, as a text naming the rule; nothing
// when it breaks none.
std::optional<std::string> play_image_problem(std::string_view image_type, std::uint64_t bytes,
                                              const Result<ImageSize>& size);

// The same for a file: "{file}: {rule}", or nothing. A file that cannot be read
// breaks a rule too.
std::optional<std::string> play_image_file_problem(std::string_view image_type, const std::filesystem::path& file);

}  // namespace mq
