#include "platform/known_folders.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return env_path("HOME"); }

std::optional<std::filesystem::path> config_dir() {
  if (auto p = env_path("XDG_CONFIG_HOME"); p && p->is_absolute()) return p;
  if (auto h = home_dir()) return *h / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
  if (auto p = env_path("XDG_DATA_HOME"); p && p->is_absolute()) return p;
  if (auto h = home_dir()) return *h / ".local" / "share";
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto p = env_path("TMPDIR")) return *p;
  return "/tmp";
}

std::optional<std::filesystem::path> downloads_dir() {
  if (auto p = env_path("XDG_DOWNLOAD_DIR"); p && p->is_absolute()) return p;
  if (auto h = home_dir()) return *h / "Downloads";
  return std::nullopt;
}

}  // namespace platform
