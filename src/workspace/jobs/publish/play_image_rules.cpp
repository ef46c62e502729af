/*
 * Reads the pixel size from a PNG or JPEG header and compares it, along with the byte count,
 * against per-type limits. A file goes through a capped read, then the header parser, then the
 * rule check, and the first broken rule comes back as text. A header that cannot be parsed travels
 * on as an error inside the Result, so the rule check words that case too.
 */
#include "src/workspace/jobs/publish/play_image_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {
namespace {

// Each step shifts the value by 8 bits and adds a byte, so 0x04 0x38 gives 4 * 256 + 56 = 1080.
// The caller must make sure that at + n lies within bytes, and n may be at most 4 or high bits are
// lost.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t n) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The frame header (SOF0–SOF15 but DHT, JPG and DAC) of a JPEG's marker segments.
Result<ImageSize> jpeg_size(std::string_view bytes) {
  // Scanning starts behind the two-byte start marker that the caller has matched.
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return make_error("a JPEG without a frame header");
    const unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    const std::uint32_t length = big_endian(bytes, at + 2, 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > bytes.size()) break;
      // A frame header stores the height before the width, after the marker, the length and one
      // precision byte.
      return ImageSize{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
    }
    if (length < 2) return make_error("a JPEG with a broken segment");
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // ends at 20, where the next marker starts.
    at += 2 + length;
  }
  return make_error("a JPEG without a frame header");
}

}  // namespace

Result<ImageSize> encoded_image_size(std::string_view bytes) {
  constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  if (bytes.substr(0, kPng.size()) == kPng) {
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4) and width and
    // height (4 each).
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return make_error("a PNG without its header");
    return ImageSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
  }
  const bool jpeg = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8;
  if (jpeg) {
    return jpeg_size(bytes);
  }
  return make_error("not a PNG or JPEG image");
}

std::optional<std::string> play_image_problem(std::string_view image_type, std::uint64_t bytes,
                                              const Result<ImageSize>& size) {
  if (bytes > kMaxPlayImageBytes) {
    return fmt::format("{} bytes; Google Play takes images up to 15 MiB ({} bytes)", bytes, kMaxPlayImageBytes);
  }
  if (!size) return size.error() + "; Google Play takes PNG or JPEG images";
  const std::uint32_t w = size->width;
  const std::uint32_t h = size->height;
  if (image_type == "featureGraphic") {
    if (w != kFeatureGraphicWidth || h != kFeatureGraphicHeight) {
      return fmt::format("{}×{} px; a feature graphic must be {}×{} px", w, h, kFeatureGraphicWidth,
                         kFeatureGraphicHeight);
    }
    return std::nullopt;
  }
  if (image_type == "phoneScreenshots") {
    const std::uint32_t shorter = std::min(w, h);
    const std::uint32_t longer = std::max(w, h);
    if (shorter < kMinPlayScreenshotSide || longer > kMaxPlayScreenshotSide) {
      return fmt::format("{}×{} px; a phone screenshot's sides must be {} to {} px", w, h, kMinPlayScreenshotSide,
                         kMaxPlayScreenshotSide);
    }
    // The 64-bit factor keeps the doubling from wrapping. 1080×2160 passes, 1080×2161 does not.
    if (longer > std::uint64_t{2} * shorter) {
      return fmt::format("{}×{} px; a phone screenshot's long side may be at most twice its short side", w, h);
    }
  }
  return std::nullopt;
}

std::optional<std::string> play_image_file_problem(std::string_view image_type, const std::filesystem::path& file) {
  const std::string name = last_component_text(file);
  Result<std::string> bytes = read_file_or_error(file, kImageFileCap);
  if (!bytes) return name + ": " + bytes.error();
  if (auto problem = play_image_problem(image_type, bytes->size(), encoded_image_size(*bytes))) {
    return name + ": " + *problem;
  }
  return std::nullopt;
}

}  // namespace mq
