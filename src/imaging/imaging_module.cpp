#include "src/imaging/imaging_module.h"

#include "src/imaging/shaped_text.h"
#include "src/imaging/store_export.h"

namespace mq {
namespace {

Result<RgbaImage> decode(std::string_view bytes, std::string_view shown) {
  return decode_image(bytes, shown);
}

Result<std::string> encode(const RgbaImage& image) { return encode_png(image); }

constexpr ImagingModule kImagingModule{decode,
                                       encode,
                                       undrawable_caption,
                                       make_manual_screen,
                                       write_manual_screen,
                                       compose_ai_screen,
                                       sync_written_files};

}  // namespace
}  // namespace mq

extern "C" const mq::ImagingModule* marquelind_imaging_module() { return &mq::kImagingModule; }
