/*
 * Checks lookups that pull one value for a key out of TOML, env-style, build-settings, Appfile and
 * Gradle text, and two searches that return the content of a project file in a folder. Each text
 * lookup is run through run_table as a function of text and key, so the tables read alike although
 * the formats differ. The tables mostly pin what happens when a line does not give a plain value:
 * some lookups go on to the next line with the same key, others stop there. The folder test builds
 * up one temporary directory step by step, so its steps depend on their order.
 */
#include "src/workspace/mod/scan_lookups.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace mq {
namespace {

using test::TempDir;
using Lookup = std::function<std::optional<std::string>(std::string_view, std::string_view)>;

// An empty optional in want means nothing was found, which is a different result from a found but
// empty string; read_key_value returns both. The views may point at string literals because those
// live for the whole run.
struct Case {
  std::string_view text;
  std::string_view key;
  std::optional<std::string> want;
};

// Whole optionals are compared, so a lookup that returns "" where nullopt is wanted fails.
// EXPECT_EQ lets the loop go on, and the text is printed to tell which row failed.
void run_table(const Lookup& lookup, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(lookup(c.text, c.key), c.want) << c.text;
}

TEST(ScanLookups, TomlSectionValue) {
  // One text serves all the section lookups below. It puts the same kind of key in places that
  // must not be mixed up: identifier before any header and again in [bundle], version only in the
  // nested [mobile.ios], and an indented [android] header.
  constexpr std::string_view toml =
      "identifier = \"before.any.header\"\n"
      "[bundle] # the bundle's own settings\n"
      "identifier = \"\"\n"
      "name = \"My App\" # shown name\n"
      "[mobile]\n"
      "bundle_identifier = 'com.example.app'\n"
      "[mobile.ios]\n"
      "version = \"2.0\"\n"
      "  [android]  \n"
      "package=\"com.a#b\"\n"
      "version_code = 12\n"
      "permissions = [\"CAMERA\"]\n";
  // Turns a section name into a function of the shape run_table takes; the text argument is
  // ignored because the TOML is fixed. The inner lambda must capture by copy, since it is called
  // after the section parameter of the outer one is gone.
  auto in = [&](std::string_view section) {
    return [=](std::string_view, std::string_view key) {
      return toml_section_value(toml, section, key);
    };
  };
  // The empty identifier in [bundle] counts as no value, and the one above the first header does
  // not stand in for it.
  run_table(in("bundle"), {{"", "identifier", std::nullopt}, {"", "name", "My App"}});
  // A nested table is not searched through its parent: version sits in [mobile.ios], so asking
  // [mobile] for it gives nothing.
  run_table(in("mobile"),
            {{"", "bundle_identifier", "com.example.app"}, {"", "version", std::nullopt}});
  run_table(in("mobile.ios"), {{"", "version", "2.0"}});
  // A whole number comes back as its text, "12", while an array has no single value to return.
  run_table(in("android"), {{"", "package", "com.a#b"},  // a "#" inside a string is no comment
                            {"", "version_code", "12"},
                            {"", "permissions", std::nullopt}});
  // An empty section name does not reach the keys above the first header.
  run_table(in(""), {{"", "identifier", std::nullopt}});
  // A text that is not TOML (a bare word as a value, a key given twice) gives nothing.
  for (std::string_view bad : {"[bundle]\nidentifier = com.example.app\n",
                               "[bundle]\nidentifier = \"a\"\nidentifier = \"b\"\n"}) {
    EXPECT_EQ(toml_section_value(bad, "bundle", "identifier"), std::nullopt) << bad;
  }
}

TEST(ScanLookups, EnvLineValue) {
  // A line with a "$" reference or an empty value is passed over and the search goes on, so the
  // second BUNDLE_ID and the second VERSION win. The key must be followed directly by "=", which
  // rules out "BUNDLE_ID = com.x", and an "export" prefix is not skipped. A "#" starts a comment
  // after a space but stays part of the value in "1.2#x". Both layers of quotes come off "'x'".
  run_table(env_line_value, {{"BUNDLE_ID=\"$BASE.app\"\nBUNDLE_ID=\"com.plain.app\"\n", "BUNDLE_ID",
                              "com.plain.app"},
                             {"BUNDLE_ID=${X}\n", "BUNDLE_ID", std::nullopt},
                             {"export BUNDLE_ID=com.x\n", "BUNDLE_ID", std::nullopt},
                             {"BUNDLE_ID = com.x\n", "BUNDLE_ID", std::nullopt},
                             {"  DISPLAY_NAME='My App' # name\n", "DISPLAY_NAME", "My App"},
                             {"DISPLAY_NAME=\"'x'\"", "DISPLAY_NAME", "x"},
                             {"VERSION=\nVERSION=1.2\n", "VERSION", "1.2"},
                             {"VERSION=1.2#x\n", "VERSION", "1.2#x"},
                             {"VERSIONS=1\n", "VERSION", std::nullopt}});
}

TEST(ScanLookups, ParseBuildSettings) {
  // Here a reference or an empty value ends the search, unlike in env_line_value: the plain
  // identifier after "$(BASE).app" is not used. In the row with three MARKETING_VERSION lines,
  // "=1.2;" without spaces is no match, the empty second value then decides, and the 3 is not
  // reached. Repeated semicolons at the end are all dropped.
  run_table(parse_build_settings,
            {{"\t\tPRODUCT_BUNDLE_IDENTIFIER = \"$(BASE).app\";\n"
              "\t\tPRODUCT_BUNDLE_IDENTIFIER = com.plain.app;\n",
              "PRODUCT_BUNDLE_IDENTIFIER", std::nullopt},
             {"PRODUCT_BUNDLE_IDENTIFIER = com.plain.app;\n", "PRODUCT_BUNDLE_IDENTIFIER",
              "com.plain.app"},
             {"INFOPLIST_KEY_CFBundleDisplayName = \"My App\";\n",
              "INFOPLIST_KEY_CFBundleDisplayName", "My App"},
             {"MARKETING_VERSION = 1.2;;\n", "MARKETING_VERSION", "1.2"},
             {"MARKETING_VERSION=1.2;\nMARKETING_VERSION = \"\";\nMARKETING_VERSION = 3;",
              "MARKETING_VERSION", std::nullopt},
             {"CURRENT_PROJECT_VERSION = 7;\n", "CURRENT_PROJECT_VERSION", "7"}});
}

TEST(ScanLookups, GradleSettingInAppfile) {
  // The value has to be a quoted literal right after the key, with or without a parenthesis, so
  // ENV lookups give nothing even though they contain quotes. The unquoted "first" is passed over
  // and "b" is found, but an empty literal ends the search. A missing closing quote yields the
  // rest of the text.
  run_table(gradle_setting,
            {{"app_identifier(\"com.example.app\")\n", "app_identifier", "com.example.app"},
             {"app_identifier \"com.example.app\" # iOS\n", "app_identifier", "com.example.app"},
             {"package_name('com.example.android')\n", "package_name", "com.example.android"},
             {"app_identifier(ENV[\"APP_IDENTIFIER\"])\n", "app_identifier", std::nullopt},
             {"app_identifier ENV.fetch('APP_ID')\n", "app_identifier", std::nullopt},
             {"app_identifier_x \"no\"\napp_identifier first\napp_identifier \"b\"",
              "app_identifier", "b"},
             {"app_identifier(\"\")\napp_identifier \"b\"", "app_identifier", std::nullopt},
             {"package_name(\"com.open", "package_name", "com.open"}});
}

TEST(ScanLookups, ReadKeyValueInGradle) {
  // A key followed by "=" and nothing else gives "" and ends the search, so the later "2.0" is not
  // used. A bare key without "=" is no match: with two versionCode lines the second one decides,
  // and alone it gives nullopt. The key must end where the name ends, which keeps
  // applicationIdSuffix from answering for applicationId.
  run_table(read_key_value,
            {{"    applicationId \"com.example.app\"\n", "applicationId", "com.example.app"},
             {"    applicationId 'com.groovy.app'\n", "applicationId", "com.groovy.app"},
             {"    applicationId = \"com.kts.app\"\n", "applicationId", "com.kts.app"},
             {"    applicationId = 'com.assigned.app'\n", "applicationId", "com.assigned.app"},
             {"    versionCode 12\n", "versionCode", "12"},
             {"    namespace\t\"com.tab\"\n", "namespace", "com.tab"},
             {"    versionName =\n    versionName \"2.0\"\n", "versionName", ""},
             {"    applicationIdSuffix \".dev\"\n", "applicationId", std::nullopt},
             {"    versionCode\n    versionCode = \n", "versionCode", ""},
             {"    versionCode  \n", "versionCode", std::nullopt}});
}

TEST(ScanLookups, ProjectFileSearch) {
  TempDir dir;
  // With nothing to find, both searches return an empty string, not an optional.
  EXPECT_EQ(find_xcode_project(dir.path()), "");
  EXPECT_EQ(find_gradle_file(dir.path()), "");
  // A project folder without a project.pbxproj must not end the search, whichever order the
  // directory is listed in.
  std::filesystem::create_directories(dir / "Empty.xcodeproj");
  dir.write("App.xcodeproj/project.pbxproj", "pbx");
  dir.write("Other.XCODEPROJ/project.pbxproj", "wrong case");
  EXPECT_EQ(find_xcode_project(dir.path()), "pbx");

  dir.write("build.gradle", "root groovy");
  EXPECT_EQ(find_gradle_file(dir.path()), "root groovy");
  // Each file added from here on must outrank those already present: Kotlin script before Groovy
  // in the same folder, and the app folder before the root. Writing them in another order would
  // hide which one won.
  dir.write("build.gradle.kts", "root kts");
  EXPECT_EQ(find_gradle_file(dir.path()), "root kts");
  dir.write("app/build.gradle.kts", "\xFF");  // unreadable as text: passed over
  dir.write("app/build.gradle", "app groovy");
  EXPECT_EQ(find_gradle_file(dir.path()), "app groovy");
}

}  // namespace
}  // namespace mq
