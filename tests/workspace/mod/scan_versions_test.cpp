/*
 * Runs sync_build_numbers_from_files on temporary folders and checks what it fills into a project
 * state. Each row of the main table writes its files, adjusts a default state and settings, runs
 * the sync once and compares the version, both build numbers and the returned flag. The second
 * test presets those values and looks only at when the provisioning profile from the settings is
 * taken over. Both rely on one rule: a value that is already set stays as it is, and the flag
 * tells whether anything was filled in.
 */
#include "src/workspace/mod/scan_versions.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;

// Gathers the three synced fields and the return value, so one comparison covers a row and a
// failure shows all four together.
struct Numbers {
  std::string version;
  std::uint32_t ios = 0;
  std::uint32_t android = 0;
  bool changed = false;
  friend bool operator==(const Numbers&, const Numbers&) = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print both sides of a
// failed comparison.
std::ostream& operator<<(std::ostream& os, const Numbers& n) {
  return os << "{version=" << n.version << " ios=" << n.ios << " android=" << n.android
            << " changed=" << n.changed << "}";
}

// The start function runs on a default state and settings before the sync, so a row names only
// what differs from the defaults.
struct Case {
  std::string_view name;
  Files files;
  std::function<void(ProjectState&, Settings&)> start;
  Numbers want;
};

// For rows that test the files alone; their expected "1.0" is then the default version in
// Settings.
void defaults(ProjectState&, Settings&) {}

TEST(BuildNumberScan, FixtureTable) {
  // Numbers read from files are the last ones used, so the sync adds one: 41 gives 42, and
  // 4294967295 stays put instead of wrapping to 0. A source that is present can block the next one
  // even when its value is useless: version_code = "twelve" gives 1, not the 41 that versionCode
  // 40 in Gradle would lead to. Version texts are used as they are, without adding anything, and
  // must be valid or the next fallback applies.
  const Case cases[] = {
      {"empty folder: settings version, both numbers 1", {}, defaults, {"1.0", 1, 1, true}},
      {"valid Dioxus version_name in any section",
       {{"Dioxus.toml", "[bundle]\nversion_name = \"2.1\"\n"}},
       defaults,
       {"2.1", 1, 1, true}},
      {"invalid version_name falls back to the settings",
       {{"Dioxus.toml", "version_name = \"2.1-beta\"\n"}},
       defaults,
       {"1.0", 1, 1, true}},
      {"an empty settings version gives 1.0.0",
       {{"Dioxus.toml", "version_name = \"2.1-beta\"\n"}},
       [](ProjectState&, Settings& s) { s.ios_short_version = ""; },
       {"1.0.0", 1, 1, true}},
      {"a four-part settings version gives 1.0.0",
       {},
       [](ProjectState&, Settings& s) { s.ios_short_version = "1.2.3.4"; },
       {"1.0.0", 1, 1, true}},
      {"the settings version is taken untrimmed, so a blank one is invalid",
       {},
       [](ProjectState&, Settings& s) { s.ios_short_version = " 2.0"; },
       {"1.0.0", 1, 1, true}},
      {"build_number.txt wins and the Xcode project is not read",
       {{"build_number.txt", "41\n"},
        {"App.xcodeproj/project.pbxproj", "CURRENT_PROJECT_VERSION = 7;\n"}},
       defaults,
       {"1.0", 42, 1, true}},
      {"Xcode build number plus one",
       {{"App.xcodeproj/project.pbxproj",
         "CURRENT_PROJECT_VERSION = 7;\nCURRENT_PROJECT_VERSION = 9;\n"}},
       defaults,
       {"1.0", 8, 1, true}},
      {"an Xcode build number that is not whole gives 1",
       {{"build_number.txt", "x"},
        {"App.xcodeproj/project.pbxproj", "CURRENT_PROJECT_VERSION = 1.2;\n"}},
       defaults,
       {"1.0", 1, 1, true}},
      {"an Xcode reference gives 1",
       {{"App.xcodeproj/project.pbxproj", "CURRENT_PROJECT_VERSION = \"$(BUILD)\";\n"}},
       defaults,
       {"1.0", 1, 1, true}},
      {"the largest build number stays the largest",
       {{"build_number.txt", "4294967295"}, {"Dioxus.toml", "version_code = 4294967295\n"}},
       defaults,
       {"1.0", 4294967295u, 4294967295u, true}},
      {"a number beyond 32 bits does not parse",
       {{"build_number.txt", "4294967296"}},
       defaults,
       {"1.0", 1, 1, true}},
      {"Dioxus version_code plus one, Gradle not read",
       {{"Dioxus.toml", "[android]\nversion_code = 12\n"},
        {"app/build.gradle", "versionCode 40\n"}},
       defaults,
       {"1.0", 1, 13, true}},
      {"an unparsable Dioxus version_code gives 1 without Gradle",
       {{"Dioxus.toml", "version_code = \"twelve\"\n"}, {"app/build.gradle", "versionCode 40\n"}},
       defaults,
       {"1.0", 1, 1, true}},
      {"Gradle versionCode when Dioxus has none",
       {{"Dioxus.toml", "[android]\n"}, {"app/build.gradle.kts", "versionCode = +40\n"}},
       defaults,
       {"1.0", 1, 41, true}},
      {"set values are never changed",
       {{"Dioxus.toml", "version_name = \"5.0\"\nversion_code = 3\n"}, {"build_number.txt", "9"}},
       [](ProjectState& p, Settings&) {
         // The files offer other values for all three fields, 5.0, 10 and 4 after adding one, so
         // this row fails if even one set field is overwritten.
         p.version = "0.9";
         p.ios_build_number = 4;
         p.android_version_code = 5;
       },
       {"0.9", 4, 5, false}},
      {"a blank version counts as unset",
       {{"Dioxus.toml", "version_name = 3\n"}},
       [](ProjectState& p, Settings&) {
         // Both numbers are preset, so the true flag can come only from the version. The unquoted
         // 3 also shows that a TOML integer is accepted as a version.
         p.version = " \t";
         p.ios_build_number = 4;
         p.android_version_code = 5;
       },
       {"3", 4, 5, true}},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps the files of one row from feeding the next.
    TempDir dir;
    for (const auto& [rel, text] : c.files) dir.write(rel, text);
    ProjectState state;
    Settings settings;
    c.start(state, settings);
    // The result is stored first because braces evaluate their items from left to right: with the
    // call as the last item below, the state fields would be read before the sync had changed
    // them.
    const bool changed = sync_build_numbers_from_files(state, dir.path(), settings);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ((Numbers{state.version, state.ios_build_number, state.android_version_code, changed}),
              c.want)
        << c.name;
  }
}

TEST(BuildNumberScan, AdoptsSettingsProfileThatFitsTheBundle) {
  TempDir dir;
  // Writes a small profile and returns its path. The property list follows other bytes, so a
  // reader has to find it inside the file, and the app id carries the team prefix "T1." that has
  // to be set aside before it is compared with a bundle id.
  auto profile = [&](std::string_view file, std::string_view app_id) {
    return dir
        .write(file, std::string("\x30\x82 noise <plist><dict><key>TeamIdentifier</key><array>"
                                 "<string>T1</string></array><key>Entitlements</key><dict>"
                                 "<key>application-identifier</key><string>T1.") +
                         std::string(app_id) + "</string></dict></dict></plist>")
        .string();
  };
  const std::string wildcard = profile("wild.mobileprovision", "com.example.*");
  const std::string exact = profile("exact.mobileprovision", "com.example.app");
  // Hides the Case of the enclosing namespace inside this test. The project profile is the value
  // before the sync, want the one after it.
  struct Case {
    std::string settings_profile;
    std::string project_profile;
    std::string bundle;
    std::string want;
  };
  // The wildcard fits com.example.app but not com.other.app, and the exact id does not fit
  // com.example.app2, so a shared beginning is not enough. A path to a missing file leaves the
  // profile empty. In the last row both profiles lie in the scanned folder and still nothing is
  // adopted: only the path in the settings counts.
  const Case cases[] = {
      {wildcard, "", "com.example.app", wildcard},
      {wildcard, "", "com.other.app", ""},
      {exact, "", "com.example.app", exact},
      {exact, "", "com.example.app2", ""},
      {wildcard, " ", "com.example.app", " "},  // any content counts as set
      {(dir / "missing.mobileprovision").string(), "", "com.example.app", ""},
      {"", "", "com.example.app", ""},
  };
  for (const Case& c : cases) {
    ProjectState state;
    // With the version and both numbers set, the sync has nothing else to fill in, so the flag
    // below depends on the profile alone.
    state.version = "1.0";
    state.ios_build_number = 1;
    state.android_version_code = 1;
    state.ios_bundle_id = c.bundle;
    state.provisioning_profile = c.project_profile;
    Settings settings;
    settings.provisioning_profile = c.settings_profile;
    const bool changed = sync_build_numbers_from_files(state, dir.path(), settings);
    EXPECT_EQ(state.provisioning_profile, c.want) << c.settings_profile << " " << c.bundle;
    // The expected flag follows from the row: true when an empty profile becomes a path, false
    // when it stays empty or keeps its " ".
    EXPECT_EQ(changed, c.want != c.project_profile) << c.settings_profile << " " << c.bundle;
  }
}

}  // namespace
}  // namespace mq
