/*
 * Prepares owner-only folders, puts a key copy in place without replacing anything already there,
 * and words the folder name and status text that go with it.
 */
#include "src/workspace/accounts/key_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "src/core/files.h"

namespace mq {

// Climbs to the nearest existing ancestor, then creates in reverse so that parents come first:
// with only /a present, /a/b/c collects /a/b/c and /a/b, and makes /a/b first.
Status create_key_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const bool made = fs::create_directory(*it, ec);
    if (ec) return make_error(os_error_text(ec));
    if (!made) continue;  // a ".." step names a folder that exists
    fs::permissions(*it, fs::perms::owner_all, ec);
    if (ec) return make_error(os_error_text(ec));
  }
  return {};
}

Status keep_key_copy(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // The link itself is looked at, so even a dangling one counts as taken; the source is then not
  // read.
  if (fs::exists(fs::symlink_status(destination, ec))) return {};
  MQ_ASSIGN_OR_RETURN(std::string bytes, read_file_or_error(source));
  return write_file_atomic(destination, bytes, fs::perms::owner_read | fs::perms::owner_write);
}

std::string project_folder_name(const fs::path& folder) { return last_component_text(folder); }

std::string key_saved_text(const fs::path& kept) {
  return fmt::format("Saved in the project's .env · key kept at {}", path_text(kept));
}

}  // namespace mq
