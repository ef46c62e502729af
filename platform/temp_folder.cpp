/*
 * Makes a folder with mkdtemp and ties its life to one object. Ownership is a non-empty path_:
 * moves pass the path on and empty the source, so the folder is removed once, by its last holder.
 */
#include "platform/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/known_folders.h"
#include "src/core/files.h"

namespace platform {

mq::Result<PrivateTempFolder> PrivateTempFolder::make(std::string_view prefix) {
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and holds
  // the real name afterwards.
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return mq::make_error(mq::os_error_text(errno));
  return PrivateTempFolder(std::filesystem::path(pattern));
}

// A moved-from path has no specified value, so exchange empties it explicitly; otherwise the
// source's destructor could remove the folder.
PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateTempFolder& PrivateTempFolder::operator=(PrivateTempFolder&& other) noexcept {
  // Without this check, self-assignment would delete the folder it is meant to keep.
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateTempFolder::~PrivateTempFolder() { remove(); }

void PrivateTempFolder::remove() {
  if (path_.empty()) return;
  // The error is dropped because this runs from the destructor and from a noexcept assignment.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace platform
