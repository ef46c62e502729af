// A folder of the caller's own under the temporary folder: made with mkdtemp (mode
// 0700, an unpredictable suffix), so that no other user can have made it, or put a
// link in its place, before anything is written into it; removed with all it holds
// when its owner goes.
#pragma once

#include <filesystem>
#include <string_view>

#include "src/core/result.h"

namespace platform {

class PrivateTempFolder {
 public:
  // Makes "<temporary folder>/<prefix>XXXXXX"; the error is the system's text.
  static mq::Result<PrivateTempFolder> make(std::string_view prefix);

  PrivateTempFolder(PrivateTempFolder&& other) noexcept;
  PrivateTempFolder& operator=(PrivateTempFolder&& other) noexcept;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;  // empty once moved from
};

}  // namespace platform
