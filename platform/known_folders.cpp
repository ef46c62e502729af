/*
 * Works out the user's folders from environment variables alone; nothing is created or looked up
 * on disk. Configuration, data, cache and downloads share xdg_folder, which tries the variable and
 * then the home folder. Each read goes through env_path, where an unset and an empty variable look
 * the same.
 */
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

// The folder an XDG variable names (only an absolute path counts), else the one
// under the home folder.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* under_home) {
  // A relative value is passed over without an error: XDG_CACHE_HOME=tmp with HOME=/home/u gives
  // /home/u/.cache.
  if (auto p = env_path(variable); p && p->is_absolute()) return p;
  if (auto h = home_dir()) return *h / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() { return env_path("HOME"); }

std::optional<std::filesystem::path> config_dir() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> data_dir() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

// There is no fallback under the home folder, so the caller must cope with nothing.
std::optional<std::filesystem::path> runtime_dir() {
  if (auto p = env_path("XDG_RUNTIME_DIR"); p && p->is_absolute()) return p;
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto p = env_path("TMPDIR")) return *p;
  return "/tmp";
}

std::optional<std::filesystem::path> downloads_dir() { return xdg_folder("XDG_DOWNLOAD_DIR", "Downloads"); }

std::filesystem::path expand_home(std::string_view text) {
  if (text.size() >= 2 && text.substr(0, 2) == "~/") {
    const std::string_view rest = text.substr(2);
    // With HOME=/home/u, "~/a/b" gives /home/u/a/b.
    if (auto home = home_dir()) return *home / std::filesystem::path(std::string(rest));
    return std::filesystem::path(std::string(rest));
  }
  return std::filesystem::path(std::string(text));
}

}  // namespace platform
