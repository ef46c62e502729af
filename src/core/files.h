// File and path helpers: whole-file reads, the atomic write every saver uses,
// the check that keeps writes inside a project folder, path comparison component
// by component, "~/" expansion.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace mq {

namespace fs = std::filesystem;

// The most a whole-file read takes in: a text file (project file, ".env", TOML,
// Gradle, manifests, sources) and an image.
inline constexpr std::uintmax_t kTextFileCap = std::uintmax_t{16} << 20;
inline constexpr std::uintmax_t kImageFileCap = std::uintmax_t{256} << 20;

// The whole file's bytes, or the reason it cannot be read: the system's text, "not
// a regular file" for a FIFO, device or socket, or "<path> is larger than 16 MiB"
// past `cap`. The file is opened without blocking, so a FIFO with no writer is
// refused at once instead of stopping the caller.
Result<std::string> read_file_or_error(const fs::path& path, std::uintmax_t cap = kTextFileCap);

// The whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file_bytes(const fs::path& path,
                                           std::uintmax_t cap = kTextFileCap);

// The whole file as UTF-8 text, or nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const fs::path& path);

// The same, with an unreadable or non-UTF-8 file counting as empty text.
std::string read_text_or_empty(const fs::path& path);

// A size in bytes as the read errors show it: "16 MiB", "512 KiB", "100 bytes".
std::string size_text(std::uintmax_t bytes);

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and
// renames it over the target, so a reader sees the old or the new content, never
// half of it. `mode`, when given, is the new file's permission bits; otherwise an
// existing target's permissions are kept (0644 for a new file).
// A link at the target is written through (the settings file may live in a
// dotfiles folder). Temporary files of this pattern that a killed process left in
// the folder are removed first.
Status write_file_atomic(const fs::path& target, std::string_view bytes,
                         std::optional<fs::perms> mode = std::nullopt);

// The same without waiting for the file to reach the disk before the rename, for
// a run that writes many files and flushes them once at its end: their writing to
// disk is started at once and goes on in the background. A reader still never
// sees half a file, and a run cut short by a crash is simply made again.
Status write_file_atomic_unsynced(const fs::path& target, std::string_view bytes);

// Succeeds when `path`, with its links resolved as far as it exists, lies below
// `project_dir` (itself resolved); else fails with "<path> leads outside the project
// folder (<target>); nothing was written". A project folder comes from a clone, so
// every file the program writes or deletes there is checked first.
Status check_inside_project(const fs::path& project_dir, const fs::path& path);

// write_file_atomic for a file inside a project: nothing is written unless
// check_inside_project passes.
Status write_file_in_project(const fs::path& project_dir, const fs::path& target,
                             std::string_view bytes,
                             std::optional<fs::perms> mode = std::nullopt);

// When `path` exists, renames it to "<name>.unreadable-<YYYYMMDD-HHMMSS>" beside
// itself (a numbered suffix when that name is taken) and warns on standard error
// with `warning_prefix`. Used before saving over a file that could not be parsed.
void keep_unreadable_aside(const fs::path& path, std::string_view warning_prefix);

// True when `path` is a regular file that is not UTF-8 text or that `parses` rejects:
// a file of ours that a save must not simply overwrite.
bool file_unreadable(const fs::path& path, bool (*parses)(std::string_view text));

// The operating system's text for an error number or code.
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// Paths equal component by component: doubled or trailing separators and "." in the
// middle do not count; letter case does; nothing is resolved or made absolute.
bool path_equal(const fs::path& a, const fs::path& b);

// True when `prefix`'s components are the first components of `path`.
bool path_starts_with(const fs::path& path, const fs::path& prefix);

// One safe path component: only [A-Za-z0-9._-], not empty, not "." or "..". Language
// codes, slugs, key ids and version texts must be one before a folder is named after
// them (and created or deleted).
bool is_safe_path_component(std::string_view text);

// A path's text as UTF-8 (paths here are byte strings; shown lossily when invalid).
std::string path_text(const fs::path& path);

// The last named component of a path as text (invalid UTF-8 replaced): trailing
// separators and "." do not count; "" for a root or a "..".
std::string last_component_text(const fs::path& path);

// A file time as a point of the system clock.
std::chrono::system_clock::time_point to_system_time(fs::file_time_type t);

}  // namespace mq
