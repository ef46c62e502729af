#include "src/workspace/jobs/build/logo_png.h"

#include "src/core/files.h"
#include "src/imaging/image.h"
#include "src/workspace/android_build/android_files.h"

namespace mq {

Status convert_logo_to_png(const std::filesystem::path& source, const std::filesystem::path& dest) {
  MQ_ASSIGN_OR_RETURN(const auto bytes, read_file_or_error(source, kImageFileCap));
  MQ_ASSIGN_OR_RETURN(const auto image, decode_image(bytes, path_text(source)));
  MQ_ASSIGN_OR_RETURN(const auto png, encode_png(image));
  return write_file_atomic(dest, png);
}

}  // namespace mq
