/*
 * Runs sync_identity_from_files on small made-up projects and checks which name, slug, bundle ids,
 * platform and version it fills in, and whether it reports a change. A table covers single sources
 * and how they yield to each other; its rows go through scan, which builds the folder, prepares a
 * ProjectState and copies the outcome into an Identity for comparison. Further tests check that a
 * scan that found nothing is made anew once a source changes, that a folder that does not exist
 * leaves the state alone, and which candidate wins when several sources name the same field.
 */
#include "src/workspace/mod/scan_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "src/workspace/mod/env_files.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;

// The part of ProjectState a scan may fill, plus its return value. The table sets it by position,
// so the order of the fields matters: name, slug, iOS id, Android id, platform, version, changed.
// Left at its defaults it describes a scan that filled nothing.
struct Identity {
  std::string app_name, slug, ios, android;
  PlatformType platform = PlatformType::IosAndroid;
  std::string version;
  bool changed = false;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// A long field as its start and its length, so that a failure stays readable.
std::string shown(const std::string& text) {
  // Shortens the printed text only; the comparison still uses the full strings.
  if (text.size() <= 40) return text;
  return text.substr(0, 40) + "…(" + std::to_string(text.size()) + " bytes)";
}

// Found by the test library when a comparison fails, so that the message shows the fields by name.
std::ostream& operator<<(std::ostream& os, const Identity& i) {
  return os << "{name=" << shown(i.app_name) << " slug=" << shown(i.slug) << " ios=" << i.ios
            << " android=" << i.android << " platform=" << platform_type_text(i.platform)
            << " version=" << i.version << " changed=" << i.changed << "}";
}

// One row of the table: files are written first, then the extra empty folders are made, then start
// prepares the state. Folders are listed on their own where their mere presence is what the scan
// looks at.
struct Case {
  std::string_view name;
  Files files;
  std::vector<std::string> folders;
  std::function<void(ProjectState&)> start;
  Identity want;
};

// Leaves the state as constructed, which the scan treats as a fresh project whose platform and
// version it may set.
void keep(ProjectState&) {}

// Uses a new folder and a new state for each call, so no row sees the files of another.
Identity scan(const Case& c) {
  TempDir dir;
  for (const auto& [rel, text] : c.files) dir.write(rel, text);
  for (const auto& rel : c.folders) fs::create_directories(dir / rel);
  ProjectState state;
  c.start(state);
  const bool changed = sync_identity_from_files(state, dir.path());
  return {state.app_name,
          state.project_slug,
          state.ios_bundle_id,
          state.android_bundle_id,
          state.platform_type,
          state.version,
          changed};
}

class IdentityScan : public test::SeamResetTest {};

TEST_F(IdentityScan, FixtureTable) {
  constexpr auto android = PlatformType::Android;
  constexpr auto ios = PlatformType::Ios;
  constexpr auto both = PlatformType::IosAndroid;
  // Read a row as files, folders, starting state and wanted result. In the first row with a dx
  // build, Cargo.toml says myapp but the one release folder is demo, so the slug becomes demo and
  // the Android id comes from the Gradle file below target/dx/demo. The length rows sit on the
  // limits: a name of 255 bytes is taken and one of 256 is not, and a slug of 65,537 bytes is left
  // blank.
  const Case cases[] = {
      {"empty folder", {}, {}, keep, {}},
      {"blank name is replaced, a set one stays",
       {{"Dioxus.toml", "[application]\nname = \"From Toml\"\n"}},
       {},
       [](ProjectState& p) {
         // Three blanks count as no name, so the name from the file replaces them, while the
         // Android id set beside it stays.
         p.app_name = "   ";
         p.android_bundle_id = "com.set";
       },
       {"From Toml", "", "", "com.set", both, "", true}},
      {"set name stays",
       {{"Dioxus.toml", "[application]\nname = \"From Toml\"\n"}},
       {},
       [](ProjectState& p) { p.app_name = "Mine"; },
       {"Mine", "", "", "", both, "", false}},
      {"slug from the only dx build folder, generated Gradle read under it",
       {{"Cargo.toml", "[package]\nname = \"myapp\"\n"},
        {"target/dx/demo/release/android/app/app/build.gradle.kts",
         "android {\n    applicationId = \"com.demo.generated\"\n}\n"}},
       {},
       keep,
       {"", "demo", "", "com.demo.generated", android, "", true}},
      {"package name wins when it is among the build folders",
       {{"Cargo.toml", "[package]\nname = \"myapp\"\n"}},
       {"target/dx/myapp/release", "target/dx/demo/release"},
       keep,
       {"", "myapp", "", "", both, "", true}},
      {"package name wins over two other build folders",
       {{"Cargo.toml", "[package]\nname = \"myapp\"\n"}},
       {"target/dx/other/release", "target/dx/demo/release"},
       keep,
       {"", "myapp", "", "", both, "", true}},
      {"a folder without release is no build folder",
       {{"Cargo.toml", "[package]\nname = \"myapp\"\n"}},
       {"target/dx/demo/debug"},
       keep,
       {"", "myapp", "", "", both, "", true}},
      {"no package name: the only build folder",
       {},
       {"target/dx/solo/release/ios"},
       keep,
       {"", "solo", "", "", ios, "", true}},
      {"Dioxus bundle ids: empty identifier falls to mobile, comments cut, no header no section",
       {{"Dioxus.toml",
         "identifier = \"top.level\"\n[bundle]\nidentifier = \"\"\n"
         "[mobile]\nbundle_identifier = \"com.mobile.app\" # the app\n"}},
       {},
       keep,
       {"", "", "com.mobile.app", "com.mobile.app", both, "", true}},
      {"shell values with $ are skipped, export is not recognised",
       {{"build_ios_distribution.sh",
         "#!/bin/bash\nexport DISPLAY_NAME=Exported\nBUNDLE_ID=\"$BASE.app\"\n"
         "BUNDLE_ID=\"com.plain.app\"\nAPP_NAME=\"Script App\"\n"}},
       {},
       keep,
       {"Script App", "", "com.plain.app", "", ios, "", true}},
      {"$( in pbxproj gives no bundle id even with a later plain one",
       {{"App.xcodeproj/project.pbxproj",
         "PRODUCT_BUNDLE_IDENTIFIER = \"$(BASE).app\";\nPRODUCT_BUNDLE_IDENTIFIER = com.later;\n"
         "INFOPLIST_KEY_CFBundleDisplayName = \"Xcode App\";\nMARKETING_VERSION = 3.1;\n"}},
       {},
       keep,
       {"Xcode App", "", "", "", ios, "3.1", true}},
      {"Appfile identifiers, an ENV lookup falls through",
       {{"fastlane/Appfile",
         "app_identifier(ENV[\"APP_IDENTIFIER\"])\npackage_name \"com.appfile.android\"\n"},
        {"fastlane/.env", "APP_IDENTIFIER=com.env.ios\n"}},
       {},
       keep,
       {"", "", "com.env.ios", "com.appfile.android", both, "", true}},
      {"env map: fastlane overrides project, empty values are not usable",
       {{".env", "APP_IDENTIFIER=com.project\nANDROID_PACKAGE_NAME=com.project.android\n"},
        {"fastlane/.env", "APP_IDENTIFIER=com.fastlane\nANDROID_PACKAGE_NAME=\n"},
        {"build_android_release.sh", "NEW_PACKAGE=com.script.android\nV_NAME=1.4\n"}},
       {},
       keep,
       {"", "", "com.fastlane", "com.script.android", android, "1.4", true}},
      {"Groovy applicationId in single quotes loses them",
       {{"app/build.gradle",
         "android {\n  namespace 'com.ns'\n  applicationId 'com.groovy.app'\n"
         "  versionName '2.5'\n}\n"}},
       {},
       keep,
       {"", "", "", "com.groovy.app", android, "2.5", true}},
      {"namespace when there is no applicationId; strings.xml name",
       {{"build.gradle.kts", "android {\n  namespace = \"com.ns.only\"\n}\n"},
        {"app/src/main/res/values/strings.xml",
         "<resources>\n  <string name=\"app_name\"> Res &amp; Co </string>\n</resources>\n"}},
       {},
       keep,
       {"Res &amp; Co", "", "", "com.ns.only", android, "", true}},
      {"fresh project with an .xcworkspace and no Android sign becomes iOS",
       {{"Dioxus.toml", "[bundle]\nidentifier = \"com.x\"\n"}},
       {"App.xcworkspace"},
       keep,
       {"", "", "com.x", "com.x", ios, "", true}},
      {"xcworkspace plus a non-empty Android script keeps both platforms",
       {{"Dioxus.toml", "[bundle]\nidentifier = \"com.x\"\n"},
        {"build_android_release.sh", "# build\n"}},
       {"App.xcworkspace"},
       keep,
       {"", "", "com.x", "com.x", both, "", true}},
      {"built files and Entitlements.plist are platform signs",
       {{"Dioxus.toml", "[bundle]\nidentifier = \"com.x\"\n"}, {"app.aab", ""}},
       {},
       keep,
       {"", "", "com.x", "com.x", android, "", true}},
      {"an empty iOS script is no sign and yields nothing",
       {{"build_ios_distribution.sh", ""},
        {"Entitlements.plist", ""},
        {"Dioxus.toml", "[bundle]\nname = \"N\"\n"}},
       {},
       keep,
       {"N", "", "", "", ios, "", true}},
      {"first version candidate with four parts: no version at all",
       {{"Dioxus.toml",
         "[bundle]\nname = \"N\"\n[mobile.ios]\nversion = \"1.2.3.4\"\n"
         "[android]\nversion_name = \"2.0\"\n"}},
       {},
       keep,
       {"N", "", "", "", both, "", true}},
      {"fresh project takes the first valid version",
       {{"Dioxus.toml", "[bundle]\nname = \"N\"\n[android]\nversion_name = \"2.0\"\n"}},
       {},
       [](ProjectState& p) { p.version = "9.9"; },
       {"N", "", "", "", both, "2.0", true}},
      {"a project that is not fresh keeps platform and version",
       {{"Dioxus.toml", "[bundle]\nname = \"N\"\n[android]\nversion_name = \"2.0\"\n"},
        {"app.apk", ""}},
       {},
       [](ProjectState& p) {
         // An id that is already set makes the project not fresh: version 1.0 stays although the
         // file offers 2.0, and app.apk does not narrow the platform. In the row before, a preset
         // version alone left the project fresh, so 9.9 gave way to 2.0.
         p.ios_bundle_id = "com.kept";
         p.version = "1.0";
       },
       {"N", "", "com.kept", "", both, "1.0", true}},
      {"nothing filled: a fresh project's platform stays",
       {{"app.ipa", ""}},
       {},
       keep,
       {"", "", "", "", both, "", false}},
      // A record holding them could not be saved, and every load would fail.
      {"a name or slug longer than a typed one may be is left blank",
       {{"Dioxus.toml", "[application]\nname = \"" + std::string(256, 'N') + "\"\n"},
        {"Cargo.toml", "[package]\nname = \"" + std::string((64 << 10) + 1, 's') + "\"\n"}},
       {},
       keep,
       {"", "", "", "", both, "", false}},
      {"a name of the longest typed length is taken",
       {{"Dioxus.toml", "[application]\nname = \"" + std::string(255, 'N') + "\"\n"}},
       {},
       keep,
       {std::string(255, 'N'), "", "", "", both, "", true}},
  };
  // Uses EXPECT, so a failing row is reported by name and the rest still run.
  for (const Case& c : cases) EXPECT_EQ(scan(c), c.want) << c.name;
}

// A scan that filled nothing is not made again while nothing it read changed:
// every source that appears or changes afterwards is seen by the next scan. Each
// change starts from a project without a package anywhere whose files were
// written a while ago, so that its fruitless scan is kept.
TEST_F(IdentityScan, AKeptFruitlessScanSeesEverySourceThatChanges) {
  // One way for a package name to turn up after the fruitless scans. Each of them yields
  // com.found.app, so the checks after the change are the same for all.
  struct Change {
    const char* how;
    std::function<void(const TempDir& dir)> make;
  };
  const std::vector<Change> changes = {
      {"a .env appears",
       [](const TempDir& d) { d.write(".env", "ANDROID_PACKAGE_NAME=com.found.app\n"); }},
      {"Dioxus.toml gains the package in place",
       [](const TempDir& d) {
         // Rewriting in place adds no entry to the folder and leaves the folder's time alone, so
         // the change shows only on the file itself.
         std::ofstream(d / "Dioxus.toml", std::ios::binary | std::ios::trunc)
             << "[application]\nname = \"demo\"\n[android]\npackage = \"com.found.app\"\n";
       }},
      {"a Gradle file appears in a folder that was there",
       [](const TempDir& d) { d.write("app/build.gradle", "applicationId \"com.found.app\"\n"); }},
      {"a fastlane Appfile appears in a new folder",
       [](const TempDir& d) { d.write("fastlane/Appfile", "package_name \"com.found.app\"\n"); }},
      {"a dx build of the package appears",
       [](const TempDir& d) {
         // Creates the whole chain of folders below target, none of which existed when the earlier
         // scans ran. The folder demo matches the slug in the starting state.
         d.write("target/dx/demo/release/android/app/app/build.gradle.kts",
                 "applicationId = \"com.found.app\"\n");
       }},
      {"the ambient .env appears",
       [](const TempDir& d) { d.write("ambient/.env", "ANDROID_PACKAGE_NAME=com.found.app\n"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    // Makes the ambient folder part of this test's own directory, where it starts out empty. It is
    // built after dir because it needs its path.
    const ScopedAmbientEnvFolders ambient({dir / "ambient"});
    dir.write("Dioxus.toml", "[application]\nname = \"demo\"\n");
    dir.write("Cargo.toml", "[package]\nname = \"demo\"\n");
    // Made ahead of the scans so that the Gradle case adds a file to a folder already there,
    // unlike the fastlane case, which brings its folder along.
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "ambient");
    const auto a_while_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Runs after everything is created, since adding an entry would move its folder's time to now
    // again.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      fs::last_write_time(entry.path(), a_while_ago);
    // The iterator visits what lies below the root but not the root itself, which therefore needs
    // its own call.
    fs::last_write_time(dir.path(), a_while_ago);
    // Name, slug and iOS id are set in advance so that the Android id is the one gap the files
    // could fill. Without them the first scan would take "demo" from the files, report a change
    // and not be fruitless.
    ProjectState start;
    start.app_name = "Demo";
    start.project_slug = "demo";
    start.ios_bundle_id = "com.example.demo";
    // The first pass scans the files, and the second can be answered from what the first one kept.
    // Both start from a copy of the same state and have to leave it untouched.
    for (int i = 0; i < 2; ++i) {
      ProjectState state = start;
      ASSERT_FALSE(sync_identity_from_files(state, dir.path()));
      ASSERT_EQ(state, start);
    }
    c.make(dir);
    // Starts again from the same state as the fruitless scans, so a true result can come only from
    // the changed files.
    ProjectState state = start;
    EXPECT_TRUE(sync_identity_from_files(state, dir.path()));
    EXPECT_EQ(state.android_bundle_id, "com.found.app");
  }
}

TEST_F(IdentityScan, MissingFolderChangesNothing) {
  ProjectState state;
  // A folder that is not there is no error for the caller: the result is false and the state still
  // equals a new one.
  EXPECT_FALSE(sync_identity_from_files(state, "/nonexistent/marquelind-project"));
  EXPECT_EQ(state, ProjectState{});
}

// Offers several candidates for each field at once. DISPLAY_NAME in the iOS script beats both the
// mobile title and the bundle name, BUNDLE_ID in that script beats the Dioxus identifier and the
// Appfile, and the .env package beats the one in Dioxus.toml.
TEST_F(IdentityScan, CandidateOrderForEachField) {
  TempDir dir;
  dir.write("build_ios_distribution.sh", "DISPLAY_NAME=Shown\nBUNDLE_ID=com.script.ios\n");
  dir.write("Dioxus.toml",
            "[mobile]\ntitle = \"Mobile Title\"\n[bundle]\nname = \"Bundle Name\"\n"
            "identifier = \"com.dioxus\"\n[android]\npackage = \"com.dioxus.android\"\n");
  dir.write(".env", "ANDROID_PACKAGE_NAME=com.env.android\n");
  dir.write("fastlane/Appfile", "app_identifier \"com.appfile\"\n");
  ProjectState state;
  // Stops here if nothing was filled, as the comparisons below would then just repeat that
  // failure.
  ASSERT_TRUE(sync_identity_from_files(state, dir.path()));
  EXPECT_EQ(state.app_name, "Shown");
  EXPECT_EQ(state.ios_bundle_id, "com.script.ios");
  EXPECT_EQ(state.android_bundle_id, "com.env.android");
  // `export_*` flags are never touched by the platform narrowing.
  EXPECT_TRUE(state.export_ios);
  EXPECT_TRUE(state.export_android);
}

}  // namespace
}  // namespace mq
