#include "platform/known_folders.h"

#include <string>

#include "src/core/environment.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  std::optional<std::string> value = mq::env_var(name);
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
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

std::optional<std::filesystem::path> cache_dir() {
  if (auto p = env_path("XDG_CACHE_HOME"); p && p->is_absolute()) return p;
  if (auto h = home_dir()) return *h / ".cache";
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_dir() {
  if (auto p = env_path("XDG_RUNTIME_DIR"); p && p->is_absolute()) return p;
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

std::filesystem::path expand_home(std::string_view text) {
  if (text.size() >= 2 && text.substr(0, 2) == "~/") {
    const std::string_view rest = text.substr(2);
    if (auto home = home_dir()) return *home / std::filesystem::path(std::string(rest));
    return std::filesystem::path(std::string(rest));
  }
  return std::filesystem::path(std::string(text));
}

}  // namespace platform
