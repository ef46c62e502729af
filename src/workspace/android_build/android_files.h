// File work that the built-in Android build shares: a recursive search with a
// predicate, a recursive copy, and the newest of a set of version folders (the
// NDK, the SDK's build tools).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/files.h"
#include "src/core/result.h"

namespace mq {

// Appends every file under `folder` (at any depth, folders and links to folders
// searched in listing order) for which `wanted` holds. Folders that cannot be
// listed are passed over, and so is a link to a folder the search is inside.
void collect_files(const std::filesystem::path& folder,
                   const std::function<bool(const std::filesystem::path&)>& wanted,
                   std::vector<std::filesystem::path>& found);

// A Kotlin source (extension exactly "kt") or a file named "AndroidManifest.xml".
bool is_kotlin_or_manifest(const std::filesystem::path& path);

// "ic_launcher.webp" or "ic_launcher_round.webp".
bool is_launcher_webp(const std::filesystem::path& path);

// A listing entry's file name as UTF-8 text (shown lossily when it is not).
std::string entry_file_name(const std::filesystem::directory_entry& entry);

// The subfolder of `folder` whose name, starting with a digit, is the highest
// version: numbers compared from the left, and a release above its own
// pre-releases (35.0.0 over 35.0.0-rc1). Nothing when none qualifies.
std::optional<std::filesystem::path> newest_version_dir(const std::filesystem::path& folder);

// A whole file as UTF-8 text, or the system's text of why it cannot be read (a
// file that is not UTF-8 cannot be read as text either).
Result<std::string> read_text(const std::filesystem::path& path);

// Copies a folder's contents into `target` (created when missing), merging folders
// and replacing files; a link to a folder the copy is inside is passed over. Stops
// at the first failure, with the system's text.
Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace mq
