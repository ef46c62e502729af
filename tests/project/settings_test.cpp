/*
 * Checks where the settings file lives, which contents load_settings accepts, what save_settings
 * writes, and when a changed file is noticed. Each test works on a real file in a temporary config
 * folder set up by SettingsHome, so the user's own settings stay out of it. Loading reports no
 * error: a file that is missing or not acceptable gives default_settings() as a whole. The later
 * tests are about reuse of an earlier read, within a SettingsReadOnce scope and between plain
 * loads.
 */
#include "src/project/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "src/core/civil_time.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::slurp;
using test::TempDir;

// The order of the members matters: config takes its value from dir, so dir has to be built first.
// FAL_KEY is fixed as well, because default_settings() takes its fal_key from it.
struct SettingsHome {
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
  ScopedEnv fal{"FAL_KEY", "env-key"};
  fs::path file() const { return dir / "framequill" / "settings.json"; }
  void write(std::string_view text) const { dir.write("framequill/settings.json", text); }
};

TEST(SettingsFile, PathIsInTheConfigFolderOrTheCurrentOne) {
  SettingsHome home;
  EXPECT_EQ(settings_path(), home.file());
  // Nothing has written a file yet, so it was the settings_path() call that made this folder.
  EXPECT_TRUE(fs::is_directory(home.dir / "framequill"));
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(settings_path(), fs::path("./framequill/settings.json"));
  // The fallback path is relative and lands in the working folder of the test run, outside the
  // temporary one, so it is removed by hand.
  fs::remove_all("framequill");
}

TEST(SettingsFile, CaseTable) {
  SettingsHome home;
  Settings defaults = default_settings();
  EXPECT_EQ(defaults.fal_key, "env-key");
  EXPECT_EQ(defaults.inference_steps, 28u);

  struct Case {
    std::optional<std::string_view> file;  // nullopt: no file
    bool gives_defaults;
  };
  // A file counts as a whole or not at all. With phone_style "x" but no inference_steps, the
  // result is the defaults, not the defaults with "x". Both fal_key and inference_steps are
  // required, and 28.0 is refused although it equals the default 28: the result then has
  // "env-key", not "k". A byte order mark, a repeated key, a null or trailing text also spoils the
  // file.
  const Case cases[] = {
      {std::nullopt, true},
      {R"({"fal_key": "k", "inference_steps": 10})", false},
      {R"({"phone_style": "x", "fal_key": "k"})", true},
      {R"({"inference_steps": 10})", true},
      {R"({"fal_key": "k", "inference_steps": 28.0})", true},
      {R"({"fal_key": "k", "inference_steps": -1})", true},
      {R"({"fal_key": "k", "inference_steps": 4294967296})", true},
      {R"({"fal_key": "k", "inference_steps": 10, "keys_dir": null})", true},
      {R"({"fal_key": "k", "inference_steps": 10, "fal_key": "j"})", true},
      {"\xEF\xBB\xBF{\"fal_key\": \"k\", \"inference_steps\": 10}", true},
      {R"({"fal_key": "k", "inference_steps": 10} x)", true},
  };
  for (const Case& c : cases) {
    if (c.file) {
      home.write(*c.file);
    } else {
      // Removing a file that does not exist is no error, which the first case relies on.
      fs::remove(home.file());
    }
    const Settings s = load_settings();
    if (c.gives_defaults) {
      EXPECT_EQ(s, defaults) << c.file.value_or("(no file)");
    } else {
      EXPECT_EQ(s.fal_key, "k");
      EXPECT_EQ(s.inference_steps, 10u);
      // Keys left out of an accepted file get their own fallback values.
      EXPECT_EQ(s.phone_style, "modern smartphone");
      EXPECT_EQ(s.ios_short_version, "1.0");
      EXPECT_TRUE(s.recent_projects.empty());
    }
  }
}

TEST(SettingsFile, ValuesAreReadAsTheyStand) {
  SettingsHome home;
  home.write(R"({"fal_key": "", "inference_steps": 200, "extra": {"x": 1},
                 "recent_projects": ["/1","/2","/3","/4","/5","/6","/7","/8","/9","/10","/11","/12"],
                 "java_home": " /jdk "})");
  const Settings s = load_settings();
  // An empty key in the file is kept, even though the environment has "env-key" to offer.
  EXPECT_EQ(s.fal_key, "") << "FAL_KEY only fills the defaults";
  EXPECT_EQ(s.inference_steps, 200u);
  // Loading does not shorten the list, and the spaces around java_home below are kept too.
  EXPECT_EQ(s.recent_projects.size(), 12u);
  EXPECT_EQ(s.java_home, " /jdk ");
}

TEST(SettingsFile, SaveWritesAllKeysInOrderByteForByte) {
  SettingsHome home;
  Settings s;
  s.fal_key = "k";
  s.recent_projects = {"/a", "/b c"};
  s.last_backup_at = "2025-01-31 09:05";
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(slurp(home.file()), R"({
  "fal_key": "k",
  "phone_style": "modern smartphone",
  "inference_steps": 28,
  "recent_projects": [
    "/a",
    "/b c"
  ],
  "apple_identity": "",
  "provisioning_profile": "",
  "ios_short_version": "1.0",
  "android_keystore_path": "",
  "keys_dir": "",
  "last_backup_at": "2025-01-31 09:05",
  "last_backup_path": "",
  "java_home": ""
})");
  EXPECT_EQ(load_settings(), s);
  s.recent_projects.clear();
  ASSERT_TRUE(save_settings(s).ok());
  // An empty list stays on one line, unlike the filled one above.
  EXPECT_NE(slurp(home.file()).find("\"recent_projects\": [],"), std::string::npos);
}

TEST(SettingsFile, UnparsableFileSurvivesALoadFollowedByASave) {
  SettingsHome home;
  home.write("{\"fal_key\": \"my secret\", broken");
  // Stops the clock at 2026-01-02 03:04:05, which gives the suffix 20260102-030405 expected below.
  ScopedClock clock(unix_from_civil({{2026, 1, 2}, 3, 4, 5}));
  Settings s = load_settings();
  EXPECT_EQ(s, default_settings());
  s.phone_style = "tablet";
  // Keeps what the save prints out of the test output; the captured text is dropped unchecked.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_settings(s).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(home.dir / "framequill" / "settings.json.unreadable-20260102-030405"),
            "{\"fal_key\": \"my secret\", broken");
  EXPECT_EQ(load_settings().phone_style, "tablet");
}

// Inside one unit of work the file is read once: a change another process makes
// meanwhile is seen by the next unit, and what the unit saved is what it reads.
TEST(SettingsFile, ReadOnceGivesTheFirstReadAndWhatWasSaved) {
  SettingsHome home;
  home.write(R"({"fal_key": "k", "inference_steps": 5, "phone_style": "first"})");
  {
    const SettingsReadOnce once;
    EXPECT_EQ(load_settings().phone_style, "first");
    home.write(R"({"fal_key": "k", "inference_steps": 5, "phone_style": "second"})");
    // The file already says "second", but the scope still answers from its first read.
    EXPECT_EQ(load_settings().phone_style, "first");
    Settings s = load_settings();
    s.phone_style = "saved";
    ASSERT_TRUE(save_settings(s).ok());
    EXPECT_EQ(load_settings().phone_style, "saved");
    fs::remove(home.file());
    fs::create_directories(home.file());  // the next save cannot be written
    s.phone_style = "lost";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_settings(s).ok());
    testing::internal::GetCapturedStderr();
    // A failed save must not leave "lost" behind as the remembered value, nor bring back "saved".
    // The next load goes to the disk, finds a folder there and gives the defaults.
    EXPECT_EQ(load_settings(), default_settings());  // the file as it is: unreadable
    // The folder stands where the file belongs, so it has to go before the write below can work.
    fs::remove_all(home.file());
  }
  home.write(R"({"fal_key": "k", "inference_steps": 5, "phone_style": "third"})");
  EXPECT_EQ(load_settings().phone_style, "third");
}

// A file read a while after it was written is kept by the process and not read
// again while it stays the same: each change to it is seen by the next load.
TEST(SettingsFile, EveryChangeOfTheFileIsSeenByTheNextLoad) {
  // Both texts have the same length, "first" and "other" being five letters each, so the size
  // never gives a change away.
  constexpr std::string_view kFirst =
      R"({"fal_key": "k", "inference_steps": 5, "phone_style": "first"})";
  constexpr std::string_view kOther =
      R"({"fal_key": "k", "inference_steps": 5, "phone_style": "other"})";
  struct Change {
    const char* how;
    std::function<void(const SettingsHome&)> make;
    const char* style;  // nullptr: the defaults
  };
  const std::vector<Change> changes = {
      {"written in place, same size, its last-write time put back",
       [&](const SettingsHome& home) {
         // With the old time put back, neither size nor last-write time differs, so a reader
         // comparing just those two would still answer "first".
         const auto before = fs::last_write_time(home.file());
         home.write(kOther);
         fs::last_write_time(home.file(), before);
       },
       "other"},
      {"replaced by a rename, same size",
       [&](const SettingsHome& home) { fs::rename(home.dir.write("next", kOther), home.file()); },
       "other"},
      {"made unreadable", [&](const SettingsHome& home) { home.write("{\"fal_key\": 1}"); },
       nullptr},
      {"removed", [](const SettingsHome& home) { fs::remove(home.file()); }, nullptr},
      {"replaced by a folder",
       [](const SettingsHome& home) {
         fs::remove(home.file());
         fs::create_directory(home.file());
       },
       nullptr},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.how);
    SettingsHome home;
    home.write(kFirst);
    // Dates the file an hour back so that it counts as settled and its contents are kept; a file
    // written just now might be read again anyway, and the test would prove nothing.
    fs::last_write_time(home.file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(load_settings().phone_style, "first");
    // The second load is the one that can be served from the kept copy, before the change is made.
    ASSERT_EQ(load_settings().phone_style, "first");
    c.make(home);
    if (c.style == nullptr) {
      EXPECT_EQ(load_settings(), default_settings());
    } else {
      EXPECT_EQ(load_settings().phone_style, c.style);
    }
  }
}

TEST(SettingsFile, SaveFailureIsReturned) {
  SettingsHome home;
  // Makes settings.json itself a folder, so the save has no file it can write.
  fs::create_directories(home.file());
  EXPECT_FALSE(save_settings(Settings{}).ok());
}

}  // namespace
}  // namespace mq
