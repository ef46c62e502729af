/*
 * Joins the fixed prefix to the percent-encoded path, so "a/b" ends in "a%2Fb".
 */
#include "src/core/local_image_url.h"

#include "src/core/text.h"

namespace mq {

std::string local_image_url(const std::filesystem::path& path) {
  return std::string(kLocalImagePrefix) + percent_encode(path.native());
}

}  // namespace mq
