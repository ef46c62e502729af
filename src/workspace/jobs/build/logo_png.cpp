/*
 * Turns one image file into PNG bytes through the imaging module, each step running only if the
 * one before it succeeded.
 */
#include "src/workspace/jobs/build/logo_png.h"

#include "src/core/files.h"
#include "src/imaging/imaging_module.h"
#include "src/workspace/android_build/android_files.h"

namespace mq {

Status convert_logo_to_png(const std::filesystem::path& source, const std::filesystem::path& dest) {
  MQ_ASSIGN_OR_RETURN(const auto bytes, read_file_or_error(source, kImageFileCap));
  MQ_ASSIGN_OR_RETURN(const ImagingModule* images, imaging());
  MQ_ASSIGN_OR_RETURN(const auto image, images->decode_image(bytes, path_text(source)));
  MQ_ASSIGN_OR_RETURN(const auto png, images->encode_png(image));
  // The source has been read in full by now, so a failed decode or encode leaves `dest` untouched.
  return write_file_atomic(dest, png);
}

}  // namespace mq
