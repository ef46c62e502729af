/*
 * Copies values out of the process environment and the /proc link, turning failure into an empty
 * optional.
 */
#include "src/core/environment.h"

#include <cstdlib>

#include "src/core/text.h"

namespace mq {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // A variable set to nothing gives an empty string, which stays distinct from nullopt for an
  // unset one.
  return std::string(value);
}

std::optional<std::string> env_text(const char* name) {
  std::optional<std::string> value = env_var(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace mq
