/*
 * Tests the search for Android package names that differ from the wanted one, the rewriting of
 * those names, and the raising of SDK levels in Dioxus.toml text. The search walks a project
 * folder and returns a list of file, line and name; the fix takes that same list, so the two must
 * agree on which spots count as a package name. Several tests therefore run search, fix and search
 * again on real files in a temporary folder. The SDK part works on strings alone and compares the
 * whole result.
 */
#include "src/workspace/consistency/consistency.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

constexpr std::string_view kLinks =
    "const PLAY: &str = \"https://play.google.com/store/apps/details?id=com.old.app&hl=en\";\n"
    "let nodot = \"details?id=nodot\";\n"
    "let p = \"/data/data/com.old.app/files\"; let q = \"/data/user/0/com.other/cache\";\n"
    "  pub const PACKAGE_NAME: &str = \"com.old.app\";\r\n"
    "pub static PACKAGE_NAME: &str = \"com.static.app\";\n"
    "const OTHER_PACKAGE_NAME: &str = \"com-bad.app\";\n"
    "static PACKAGE_NAME_2: &str = \"com.ok.static\";\n"
    "let same = \"details?id=com.new.app\";\n"
    "let longer = \"details?id=com.old.application\";\n"
    "let again = \"https://play.google.com/store/apps/details?id=com.old.app\";\n"
    "let label = \"com.old.app\";\n";

// Just the first line is expected in the result. The second has blanks around the equals sign, the
// third has no value, and the last already holds the wanted name.
constexpr std::string_view kEnv =
    "ANDROID_PACKAGE_NAME=\"com.old\"\n"
    "ANDROID_PACKAGE_NAME = com.spaced\n"
    "ANDROID_PACKAGE_NAME=\n"
    "  ANDROID_PACKAGE_NAME=com.new.app\n";

TEST(PackageConsistency, CheckFindsEveryStaleCopyInOrder) {
  TempDir dir;
  const auto links = dir.write("src/ui/links.rs", kLinks);
  dir.write("src/notes.txt", "details?id=com.not.rust");
  dir.write("fastlane/.env", "ANDROID_PACKAGE_NAME=com.fastlane\n");
  const auto env = dir.write(".env", kEnv);
  // The link points back to its own ancestor, so a walk that followed it would meet links.rs again
  // and report its lines more than once.
  fs::create_directory_symlink(dir / "src", dir / "src/ui/loop");  // never walked

  const std::vector<PackageMismatch> want = {
      {links, 1, "com.old.app"},  {links, 3, "com.old.app"},   {links, 3, "com.other"},
      {links, 4, "com.old.app"},  {links, 7, "com.ok.static"}, {links, 9, "com.old.application"},
      {links, 10, "com.old.app"}, {env, 1, "com.old"},
  };
  EXPECT_EQ(check_android_package(dir.path(), "com.new.app"), want);
}

TEST(PackageConsistency, NothingWhenEveryCopyMatches) {
  TempDir dir;
  dir.write("src/main.rs",
            "const PACKAGE_NAME: &str = \"com.new.app\";\nlet u = \"/data/data/com.new.app/x\";\n");
  dir.write(".env", "ANDROID_PACKAGE_NAME=com.new.app\n");
  EXPECT_TRUE(check_android_package(dir.path(), "com.new.app").empty());
  // A project with neither src nor .env is no error; there is simply nothing to compare.
  TempDir empty;
  EXPECT_TRUE(check_android_package(empty.path(), "com.new.app").empty());
}

// Dioxus.toml is compared too: the package the dx build would take from it.
TEST(PackageConsistency, DioxusTomlIsComparedAndRewritten) {
  struct Case {
    std::string toml;
    std::vector<std::pair<std::uint32_t, std::string>> found;  // line, name
  };
  const Case cases[] = {
      {"[application]\nname = \"x\"\n[bundle]\nidentifier = \"com.old.app\"\n", {{4, "com.old.app"}}},
      {"[bundle]\nidentifier = \"com.new.app\"\n", {}},
      {"[mobile]\nbundle_identifier = 'com.old.app' # legacy\n", {{2, "com.old.app"}}},
      // [android]'s own package wins over the bundle identifier.
      {"[bundle]\nidentifier = \"com.ios.app\"\n[android]\npackage = \"com.new.app\"\n", {}},
      {"[bundle]\nidentifier = \"com.new.app\"\n[android]\npackage = \"com.old.app\"\n", {{4, "com.old.app"}}},
      // Above every section, or in another one, it is no identifier of the app.
      {"identifier = \"com.old.app\"\n[web]\nidentifier = \"com.old.web\"\n", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto toml = dir.write("Dioxus.toml", c.toml);
    std::vector<PackageMismatch> want;
    for (const auto& [line, name] : c.found) want.push_back({toml, line, name});
    const std::vector<PackageMismatch> found = check_android_package(dir.path(), "com.new.app");
    EXPECT_EQ(found, want) << c.toml;
    if (found.empty()) continue;
    ASSERT_TRUE(fix_android_package(dir.path(), "com.new.app", found).ok()) << c.toml;
    // Searching again proves that the fix changed the very setting the search reads, whichever
    // section and quoting it had.
    EXPECT_TRUE(check_android_package(dir.path(), "com.new.app").empty()) << test::slurp(toml);
  }
}

// Lines d and e hold "com.old.app" as the beginning of a longer name. A plain text replace would
// turn them into "com.new.application" and "com.new.app.debug", so the fix has to check where a
// name ends.
TEST(PackageConsistency, FixRewritesFoundNamesAndLeavesLongerOnesAlone) {
  TempDir dir;
  const auto links = dir.write("src/main.rs",
                               "let a = \"details?id=com.old.app&hl=en\";\n"
                               "let b = \"/data/data/com.old.app/files\";\n"
                               "let c = \"/data/user/0/com.old.app\";\n"
                               "pub const PACKAGE_NAME: &str = \"com.old.app\";\n"
                               "let d = \"com.old.application\";\n"
                               "let e = \"com.old.app.debug\";\n"
                               "let f = \"details?id=com.old.app\";\n");
  const auto env = dir.write(".env",
                             "ANDROID_PACKAGE_NAME=\"com.old\"\nANDROID_PACKAGE_NAME = com.old\n"
                             "# ANDROID_PACKAGE_NAME=com.oldest\n");
  const auto found = check_android_package(dir.path(), "com.new.app");
  ASSERT_FALSE(found.empty());
  const auto written = fix_android_package(dir.path(), "com.new.app", found);
  ASSERT_TRUE(written.ok()) << written.error();
  // Counts files written, not names replaced: the Rust file alone has five stale names.
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(slurp(links),
            "let a = \"details?id=com.new.app&hl=en\";\n"
            "let b = \"/data/data/com.new.app/files\";\n"
            "let c = \"/data/user/0/com.new.app\";\n"
            "pub const PACKAGE_NAME: &str = \"com.new.app\";\n"
            "let d = \"com.old.application\";\n"
            "let e = \"com.old.app.debug\";\n"
            "let f = \"details?id=com.new.app\";\n");
  EXPECT_EQ(slurp(env),
            "ANDROID_PACKAGE_NAME=\"com.new.app\"\nANDROID_PACKAGE_NAME = com.old\n"
            "# ANDROID_PACKAGE_NAME=com.oldest\n");
  // Running the fix again changes nothing: the new name is never extended.
  ASSERT_TRUE(fix_android_package(dir.path(), "com.new.app", found).ok());
  // The second run got the same, now outdated, list. Finding nothing left to replace is still a
  // success, so a caller may repeat the fix without searching first.
  EXPECT_EQ(slurp(links).find("com.new.app.app"), std::string::npos);
}

// The list is worked through in order and there is no rollback. Here the first file is rewritten,
// the second can't be read and ends the run, and the third is not reached.
TEST(PackageConsistency, FixStopsAtFirstUnreadableFile) {
  TempDir dir;
  const auto first = dir.write("src/a.rs", "let a = \"details?id=com.old.x\";\n");
  const std::vector<PackageMismatch> list = {{first, 1, "com.old.x"},
                                             {dir / "src/gone.rs", 1, "com.old.x"},
                                             {dir / ".env", 1, "com.old.x"}};
  const auto result = fix_android_package(dir.path(), "com.new.x", list);
  ASSERT_FALSE(result.ok());
  // The message has to name the file, since it is the caller's way to tell how far the run got.
  EXPECT_NE(result.error().find("gone.rs"), std::string::npos) << result.error();
  EXPECT_EQ(slurp(first), "let a = \"details?id=com.new.x\";\n");  // stays written
  // The .env in the list does not exist on disk, so this also shows that the fix doesn't create
  // it.
  EXPECT_FALSE(fs::exists(dir / ".env"));
  const auto none = fix_android_package(dir.path(), "com.new.x", {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

TEST(PackageConsistency, FixRefusesNamesThatWouldInjectText) {
  TempDir dir;
  const auto file = dir.write("src/a.rs", "const PACKAGE_NAME: &str = \"com.old.x\";\n");
  const std::vector<PackageMismatch> list = {{file, 1, "com.old.x"}};
  // The new name is pasted into Rust string literals and .env lines. A quote would close the
  // literal early, a line break would add a second setting to .env, and an empty name would leave
  // no package at all. The name must be refused before the first write, hence the unchanged file
  // below.
  for (std::string_view bad : {"com.x\"; evil()", "com.x\nANDROID_KEYSTORE_PASSWORD=1", ""}) {
    const auto result = fix_android_package(dir.path(), bad, list);
    EXPECT_FALSE(result.ok()) << bad;
  }
  EXPECT_EQ(slurp(file), "const PACKAGE_NAME: &str = \"com.old.x\";\n");
}

// Takes the leading run of letters, digits, dots and underscores. The run has to start at the
// first character, so "-com" gives an empty result instead of "com", and the "&" ends the name in
// a link such as "id=com.x&hl=en".
TEST(PackageConsistency, IdentifierChars) {
  EXPECT_EQ(identifier_chars("com.x_y9&hl"), "com.x_y9");
  EXPECT_EQ(identifier_chars("-com"), "");
  EXPECT_EQ(identifier_chars(""), "");
}

// Line endings and indentation belong to the expected text, because the result replaces a file the
// user wrote by hand.
TEST(TargetSdk, GoldenTexts) {
  struct Case {
    std::string_view name, in, want;
  };
  // The old target_sdk_version turns into target_sdk and compile_sdk, both 36 whatever the old
  // number was, but a key that already exists is not written again. With compile_sdk = 35 present,
  // the conversion adds just target_sdk, and the existing line is raised to 36 separately. In the
  // multi-line permissions case the "[" sits in a comment; counting it as an opening bracket would
  // make the array seem unclosed and leave its lines behind.
  const Case cases[] = {
      {"target_sdk_version becomes two keys at its indentation",
       "[android]\n    target_sdk_version = 33\n    package = \"com.x\"\n",
       "[android]\n    target_sdk = 36\n    compile_sdk = 36\n    package = \"com.x\"\n"},
      {"a plain target_sdk elsewhere removes target_sdk_version",
       "[application]\ntarget_sdk = 30\n[android]\ntarget_sdk_version = 33\n",
       "[application]\ntarget_sdk = 30\n[android]\n"},
      {"numbers below 36 are raised, others stay", "[android]\ntarget_sdk = 34\ncompile_sdk = 35\n",
       "[android]\ntarget_sdk = 36\ncompile_sdk = 36\n"},
      {"36 and 40 stay; non-numbers stay",
       "[android]\ntarget_sdk = 40\ncompile_sdk = 36\ntarget_sdk = \"34\"\n",
       "[android]\ntarget_sdk = 40\ncompile_sdk = 36\ntarget_sdk = \"34\"\n"},
      {"a plus sign is read", "[android]\n  target_sdk = +30\n", "[android]\n  target_sdk = 36\n"},
      {"min_sdk_version is renamed whatever its value",
       "[android]\nmin_sdk_version = 24\n\tmin_sdk_version = x\n",
       "[android]\nmin_sdk = 24\n\tmin_sdk = x\n"},
      {"keys outside [android] and in [android.signing] are untouched",
       "[bundle]\ntarget_sdk_version = 33\nmin_sdk_version = 1\n[android.signing]\n"
       "target_sdk = 20\npermissions = [\"x\"]\n[android]\n# target_sdk = 1\n\nno equals\n",
       "[bundle]\ntarget_sdk_version = 33\nmin_sdk_version = 1\n[android.signing]\n"
       "target_sdk = 20\npermissions = [\"x\"]\n[android]\n# target_sdk = 1\n\nno equals\n"},
      {"a one-line permissions array is dropped, another value stays",
       "[android]\npermissions = [\"INTERNET\"]\npermissions = \"all\"\n",
       "[android]\npermissions = \"all\"\n"},
      {"a multi-line permissions array is removed whole",
       "[android]\npermissions = [\n  \"android.permission.INTERNET\", # [net\n"
       "  \"android.permission.CAMERA\",\n]\npackage = \"com.x\"\n",
       "[android]\npackage = \"com.x\"\n"},
      {"an array that never closes takes only its first line",
       "[android]\npermissions = [\n  \"a\",\npackage = \"com.x\"\n",
       "[android]\n  \"a\",\npackage = \"com.x\"\n"},
      {"an existing compile_sdk is not written twice",
       "[android]\ntarget_sdk_version = 33\ncompile_sdk = 35\n",
       "[android]\ntarget_sdk = 36\ncompile_sdk = 36\n"},
      {"an existing min_sdk is not written twice",
       "[android]\nmin_sdk = 26\nmin_sdk_version = 24\n", "[android]\nmin_sdk = 26\n"},
      {"a second target_sdk_version is dropped",
       "[android]\ntarget_sdk_version = 33\ntarget_sdk_version = 34\n",
       "[android]\ntarget_sdk = 36\ncompile_sdk = 36\n"},
      {"CR LF comes back as LF, no final line break stays absent",
       "[android]\r\ntarget_sdk = 30\r\npackage = \"x\"",
       "[android]\ntarget_sdk = 36\npackage = \"x\""},
      {"empty text", "", ""},
  };
  // The case name is printed on failure, since the texts alone make it hard to tell which rule
  // broke.
  for (const Case& c : cases) EXPECT_EQ(set_target_sdk(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace mq
