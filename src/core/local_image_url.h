// The address under which the page asks for a local file's image: the page cannot
// read the disk, so it requests "/localimg/" followed by the file's path,
// percent-encoded, and the window's handler for that prefix serves the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mq {

inline constexpr std::string_view kLocalImagePrefix = "/localimg/";

// "/localimg/" and the path's bytes, each byte that is not an ASCII letter or
// digit or one of "-._~" written as "%XX" (upper-case hex), separators included.
std::string local_image_url(const std::filesystem::path& path);

}  // namespace mq
