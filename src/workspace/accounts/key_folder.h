// Keeping store key files in the keys folder: the folder is open to its owner only,
// and each copy is readable by its owner only.
#pragma once

#include <filesystem>
#include <string>

#include "src/core/result.h"

namespace mq {

// Creates the folder and any missing folders above it; each folder made here gets
// mode 0700, folders that existed stay as they are. The error is the system's text.
Status create_key_folders(const std::filesystem::path& folder);

// Copies `source` to `destination` (mode 0600, written whole or not at all) unless
// something already exists there, which is then kept unchanged. The error is the
// system's text.
Status keep_key_copy(const std::filesystem::path& source, const std::filesystem::path& destination);

// The last named component of a project folder as text (invalid UTF-8 replaced):
// trailing separators and "." do not count; "" for a root or a "..".
std::string project_folder_name(const std::filesystem::path& folder);

// The status text after a key was kept and recorded in the project's .env.
std::string key_saved_text(const std::filesystem::path& kept);

}  // namespace mq
