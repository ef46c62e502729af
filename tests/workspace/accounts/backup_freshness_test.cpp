#include "src/workspace/accounts/backup_freshness.h"

#include <gtest/gtest.h>

#include "src/core/civil_time.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

fs::file_time_type file_time(std::int64_t unix_seconds, std::int64_t millis = 0) {
  const std::chrono::system_clock::time_point t{std::chrono::seconds(unix_seconds) +
                                                std::chrono::milliseconds(millis)};
  return std::chrono::file_clock::from_sys(t);
}

void set_mtime(const fs::path& p, std::int64_t unix_seconds, std::int64_t millis = 0) {
  fs::last_write_time(p, file_time(unix_seconds, millis));
}

TEST(BackupFreshness, KeysFolderFromSettingsOrHome) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  Settings s;
  EXPECT_EQ(resolve_keys_dir(s), home / "keys");
  s.keys_dir = "  ~/secret keys  ";
  EXPECT_EQ(resolve_keys_dir(s), home / "secret keys");
  s.keys_dir = "/abs/k";
  EXPECT_EQ(resolve_keys_dir(s), fs::path("/abs/k"));
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(resolve_keys_dir(Settings{}), fs::path("keys"));
}

TEST(BackupFreshness, BackupItemsLeaveOutKeystoreInsideKeysFolder) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  struct Case {
    std::string keys_dir;
    std::string keystore;
    std::vector<fs::path> want;
  };
  const Case cases[] = {
      {"", "", {home / "keys"}},
      {"", " ~/keys/upload.jks ", {home / "keys"}},
      {"/other", "~/keys/upload.jks", {"/other", home / "keys/upload.jks"}},
      // Components decide, not text: "keys2" is not inside "keys".
      {"", "~/keys2/upload.jks", {home / "keys", home / "keys2/upload.jks"}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.keys_dir = c.keys_dir;
    s.android_keystore_path = c.keystore;
    EXPECT_EQ(backup_items(s), c.want) << c.keys_dir << " | " << c.keystore;
  }
}

TEST(BackupFreshness, NewestMtimeCountsDirectEntriesOnly) {
  TempDir dir;
  const auto a = dir.write("keys/a.p8", "");
  const auto sub = dir / "keys/sub";
  const auto deep = dir.write("keys/sub/deep.jks", "");
  const auto lone = dir.write("lone.jks", "");
  set_mtime(a, 1000);
  set_mtime(deep, 9000);
  set_mtime(sub, 2000);
  set_mtime(dir / "keys", 8000);
  set_mtime(lone, 1500);
  EXPECT_EQ(newest_mtime({dir / "keys"}), file_time(2000));
  EXPECT_EQ(newest_mtime({lone, dir / "missing"}), file_time(1500));
  EXPECT_EQ(newest_mtime({dir / "missing"}), std::nullopt);
  fs::create_directory(dir / "empty");
  EXPECT_EQ(newest_mtime({dir / "empty"}), std::nullopt);
}

TEST(BackupFreshness, BackupTimeReadingTable) {
  const std::int64_t jan31 = unix_from_civil({{2025, 1, 31}, 9, 5, 0});
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"1970-01-01 00:00", 0},
      {"2025-01-31 09:05", jan31},
      {"+2025-+01-+31 +9:+5", jan31},
      {"2025-01-31-extra 09:05", jan31},
      {"2025-01-30 33:05", jan31},                                     // hours are not limited
      {"2024-13-01 00:00", unix_from_civil({{2025, 1, 1}, 0, 0, 0})},  // nor months
      {"2025-01-31 09:05:00", std::nullopt},                           // seconds are unreadable
      {"2025-01-31T09:05", std::nullopt},
      {"2025-01 09:05", std::nullopt},
      {"2025-01-31 0905", std::nullopt},
      {"1969-12-31 23:59", std::nullopt},         // before 1970
      {"99999999999-01-01 00:00", std::nullopt},  // beyond any file time
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_time_instant(c.text), c.want) << c.text;
}

TEST(BackupFreshness, BackupFreshnessAtTheMinuteBoundary) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  const auto key = home.write("keys/upload.jks", "k");
  const std::int64_t backup = unix_from_civil({{2025, 1, 31}, 9, 5, 0});
  Settings s;
  EXPECT_EQ(backup_freshness(s), BackupFreshness{});  // never backed up
  s.last_backup_at = "2025-01-31 09:05";
  struct Case {
    std::int64_t offset;
    std::int64_t millis;
    BackupState want;
  };
  for (const Case& c : {Case{50, 0, BackupState::Fresh}, Case{59, 0, BackupState::Fresh},
                        Case{60, 0, BackupState::Fresh}, Case{60, 500, BackupState::Stale},
                        Case{61, 0, BackupState::Stale}, Case{90, 0, BackupState::Stale},
                        Case{-3600, 0, BackupState::Fresh}}) {
    set_mtime(key, backup + c.offset, c.millis);
    EXPECT_EQ(backup_freshness(s), (BackupFreshness{c.want, s.last_backup_at}))
        << c.offset << "s " << c.millis << "ms";
  }
}

TEST(BackupFreshness, BackupFreshnessSeesSubfolderAndKeystoreOutside) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  const std::int64_t backup = unix_from_civil({{2025, 1, 31}, 9, 5, 0});
  set_mtime(home.write("keys/a.p8", ""), backup - 10);
  Settings s;
  s.last_backup_at = "2025-01-31 09:05";
  // A file added inside a subfolder changes the subfolder's time: stale.
  home.write("keys/sub/new.json", "");
  set_mtime(home / "keys/sub", backup + 120);
  EXPECT_EQ(backup_freshness(s).state, BackupState::Stale);
  set_mtime(home / "keys/sub", backup - 10);
  EXPECT_EQ(backup_freshness(s).state, BackupState::Fresh);
  // A keystore kept elsewhere counts too.
  s.android_keystore_path = (home / "elsewhere.jks").string();
  set_mtime(home.write("elsewhere.jks", ""), backup + 120);
  EXPECT_EQ(backup_freshness(s).state, BackupState::Stale);
}

TEST(BackupFreshness, BackupFreshnessWithoutComparisonIsFresh) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  set_mtime(home.write("keys/a.p8", ""), unix_from_civil({{2030, 1, 1}, 0, 0, 0}));
  for (std::string_view text :
       {"1969-06-01 10:00", "2025-01-31 09:05:00", "2025-01-31", "soon", " "}) {
    Settings s;
    s.last_backup_at = std::string(text);
    EXPECT_EQ(backup_freshness(s), (BackupFreshness{BackupState::Fresh, s.last_backup_at})) << text;
  }
  Settings no_files;
  no_files.keys_dir = (home / "missing").string();
  no_files.last_backup_at = "2025-01-31 09:05";
  EXPECT_EQ(backup_freshness(no_files).state, BackupState::Fresh);
}

}  // namespace
}  // namespace mq
