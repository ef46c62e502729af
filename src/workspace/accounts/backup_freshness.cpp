#include "src/workspace/accounts/backup_freshness.h"

#include <chrono>
#include <limits>
#include <system_error>

#include "platform/known_folders.h"
#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

__extension__ using Int128 = __int128;

Int128 nanoseconds_since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

fs::path resolve_keys_dir(const Settings& settings) {
  const std::string_view configured = trim(settings.keys_dir);
  if (!configured.empty()) return platform::expand_home(configured);
  if (auto home = platform::home_dir()) return *home / "keys";
  return fs::path("keys");
}

std::vector<fs::path> backup_items(const Settings& settings) {
  std::vector<fs::path> items{resolve_keys_dir(settings)};
  const std::string_view keystore = trim(settings.android_keystore_path);
  if (!keystore.empty()) {
    fs::path path = platform::expand_home(keystore);
    if (!path_starts_with(path, items.front())) items.push_back(std::move(path));
  }
  return items;
}

std::optional<fs::file_time_type> newest_mtime(const std::vector<fs::path>& paths) {
  std::optional<fs::file_time_type> newest;
  auto consider = [&](const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (!ec && (!newest || t > *newest)) newest = t;
  };
  for (const fs::path& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      fs::directory_iterator it(path, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) consider(it->path());
    } else {
      consider(path);
    }
  }
  return newest;
}

std::optional<std::int64_t> backup_time_instant(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto date = split(text.substr(0, space), '-');
  if (date.size() < 3) return std::nullopt;
  const std::string_view time = text.substr(space + 1);
  const auto colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;

  const auto year = parse_i64(date[0]);
  const auto month = parse_i64(date[1]);
  const auto day = parse_i64(date[2]);
  const auto hour = parse_u32(time.substr(0, colon));
  const auto minute = parse_u32(time.substr(colon + 1));
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  const auto days = days_from_civil_lenient(*year, *month, *day);
  if (!days) return std::nullopt;

  const Int128 instant = static_cast<Int128>(*days) * 86400 +
                         static_cast<Int128>(*hour) * 3600 + static_cast<Int128>(*minute) * 60;
  // Beyond what a file time can be compared with counts as unreadable too.
  const Int128 latest = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 60;
  if (instant < 0 || instant > latest) return std::nullopt;
  return static_cast<std::int64_t>(instant);
}

BackupFreshness backup_freshness(const Settings& settings) {
  if (settings.last_backup_at.empty()) return {};
  BackupFreshness fresh{BackupState::Fresh, settings.last_backup_at};
  const auto newest = newest_mtime(backup_items(settings));
  const auto instant = backup_time_instant(settings.last_backup_at);
  if (!newest || !instant) return fresh;
  const Int128 limit_ns = (static_cast<Int128>(*instant) + 60) * 1'000'000'000;
  if (nanoseconds_since_epoch(to_system_time(*newest)) > limit_ns) {
    return {BackupState::Stale, settings.last_backup_at};
  }
  return fresh;
}

}  // namespace mq
