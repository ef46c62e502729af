// Reading the process environment as values rather than C pointers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mq {

// The value of the environment variable `name`; nothing when it is unset.
std::optional<std::string> env_var(const char* name);

// The same, and nothing too when the value is not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// The running program's own file (/proc/self/exe), read afresh; nothing when it
// cannot be read.
std::optional<std::filesystem::path> running_executable();

}  // namespace mq
