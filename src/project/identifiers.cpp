/*
 * Tests the two store identifiers against ASCII patterns, length first, and returns either success
 * or the error for the rule that was broken. Both checks share the small character tests below.
 */
#include "src/project/identifiers.h"

#include <algorithm>

#include <fmt/format.h>

namespace mq {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Status validate_android_package(std::string_view text) {
  if (text.size() > kAndroidPackageMaxLength) {
    return make_error(fmt::format("Android Package must be at most {} characters", kAndroidPackageMaxLength));
  }
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    // After the last dot find returns npos, which min turns into the text's size: "com.app" gives
    // the ranges 0 to 3 and 4 to 7.
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    // An empty text, a doubled dot and a trailing dot all show up here as an empty part.
    if (part.empty() || !is_ascii_letter(part.front())) return make_error(std::string(kAndroidPackageRule));
    for (char c : part) {
      if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return make_error(std::string(kAndroidPackageRule));
    }
    ++parts;
    if (end == text.size()) break;
    start = end + 1;
  }
  if (parts < 2) return make_error(std::string(kAndroidPackageRule));
  return {};
}

Status validate_ios_bundle_id(std::string_view text) {
  if (text.size() > kIosBundleIdMaxLength) {
    return make_error(fmt::format("iOS Bundle ID must be at most {} characters", kIosBundleIdMaxLength));
  }
  // The loop below lets dots through, so empty parts have to be caught here.
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return make_error(std::string(kIosBundleIdRule));
  }
  for (char c : text) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '.') return make_error(std::string(kIosBundleIdRule));
  }
  return {};
}

}  // namespace mq
