#include "src/workspace/jobs/build/logo_png.h"

#include "src/core/files.h"
#include "src/imaging/image.h"
#include "src/workspace/android_build/android_files.h"

namespace mq {

Status convert_logo_to_png(const std::filesystem::path& source, const std::filesystem::path& dest) {
  const auto bytes = read_file_or_error(source, kImageFileCap);
  if (!bytes) return make_error(bytes.error());
  auto image = decode_image(*bytes);
  if (!image) return make_error(image.error());
  auto png = encode_png(*image);
  if (!png) return make_error(png.error());
  return write_file_atomic(dest, *png);
}

}  // namespace mq
