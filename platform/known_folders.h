// The user's folders, read from the environment at every call so that tests can
// redirect them: configuration (roaming data), local data, cache, the session's
// runtime folder, home, temporary files and downloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_dir();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> data_dir();
// $HOME (an empty value counts as none).
std::optional<std::filesystem::path> home_dir();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_dir();
// $XDG_RUNTIME_DIR (only an absolute path counts): the user's private folder that
// lives as long as the login session.
std::optional<std::filesystem::path> runtime_dir();
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();
// $XDG_DOWNLOAD_DIR, else $HOME/Downloads.
std::optional<std::filesystem::path> downloads_dir();

// "~/rest" becomes the home folder joined with rest (just rest when there is no
// home folder); "~" alone, "~\" and every other text are taken as they stand.
std::filesystem::path expand_home(std::string_view text);

}  // namespace platform
