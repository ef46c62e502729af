// Writing settings into a project's ".env" files line by line, and looking one
// setting up in the project's merged values, else the process environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

// One KEY=value setting to write.
struct EnvEntry {
  std::string key;
  std::string value;
};

// Sets each key in the project's files: in "fastlane/.env" when that file already
// defines it, else in ".env"; lines the writer does not own stay as they are. Then
// makes ".gitignore" cover ".env". Nothing is written when a value cannot be kept
// by a .env file or when ".env" or ".gitignore" exists but cannot be read as text.
Status upsert_project_env(const std::filesystem::path& folder, const std::vector<EnvEntry>& entries);

// Whether the line sets `key` (indentation, "export " and blanks around "=" allowed;
// comment lines never do).
bool line_defines_key(std::string_view line, std::string_view key);

// The text with the first line that defines `key` replaced by "key=value" (or that
// line appended) and later definitions of the key dropped, line ends made "\n".
// Fails as `env_quote` does.
Result<std::string> upsert_env_text(std::string_view text, std::string_view key,
                                    std::string_view value);

// What is written after "=", chosen so that the project's .env reader gives back
// exactly `value`: the value bare, or in double quotes when it holds white space, a
// double quote or "#", or in single quotes when it begins or ends with a double
// quote. A value with a line break, one that is not UTF-8 text, or one beginning or
// ending with a single quote cannot be kept and is refused (`key` names it in the
// error).
Result<std::string> env_quote(std::string_view key, std::string_view value);

// Writes the whole file at once; the error reads "{path}: {reason}".
Status write_env_file(const std::filesystem::path& path, std::string_view text);

// A setting from the project's merged values when they hold the key (an empty value
// there means unset and hides the environment), else from the process environment
// (set, UTF-8 and not empty); nothing otherwise.
std::optional<std::string> env_value(const EnvMap& map, std::string_view key);

}  // namespace mq
