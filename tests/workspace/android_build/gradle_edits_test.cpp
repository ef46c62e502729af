/*
 * Fixed texts go through the string edits for Gradle, Kotlin and Dioxus.toml content, and the
 * results are compared character by character, with no file touched. set_gradle_value() is checked
 * on its own first, then the patch functions that set package and versions, then the literal
 * escaping whose effect shows again in the signing block. Besides the wanted change, the cases pin
 * down what must stay: near-miss keys, line ends, and text that has no place for an edit. Two
 * functions are also run on their own output, which must come back unchanged.
 */
#include "src/workspace/android_build/gradle_edits.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(DxDefaultPackage, UpperCasesOnlyTheFirstCharacter) {
  EXPECT_EQ(dx_default_package("notes"), "com.example.Notes");
  EXPECT_EQ(dx_default_package("myapp"), "com.example.Myapp");
  EXPECT_EQ(dx_default_package("MyApp"), "com.example.MyApp");
  EXPECT_EQ(dx_default_package(""), "com.example.");
  EXPECT_EQ(dx_default_package("\u00DFapp"), "com.example.SSapp");
  EXPECT_EQ(dx_default_package("\u00E9t\u00E9"), "com.example.\u00C9t\u00E9");
}

TEST(SetGradleValue, NumberFormTable) {
  struct Case {
    std::string_view in, out;
  };
  // A match needs the key as a whole word, then optional blanks, `=`, optional blanks and digits.
  // A letter (also a non-ASCII one) or underscore before the key blocks it, and so does a tab
  // before `=`. The second case shows the rewrite: the blanks around `=` shrink to one each, 7
  // becomes 42, and the indentation and trailing comment stay.
  const Case cases[] = {
      {"versionCode=1", "versionCode = 42"},
      {"  versionCode   =   7 // bumped\n", "  versionCode = 42 // bumped\n"},
      {"app_versionCode = 3", "app_versionCode = 3"},
      {"myversionCode = 3", "myversionCode = 3"},
      {"\u00E9versionCode = 3", "\u00E9versionCode = 3"},
      {"versionCodeExtra = 3", "versionCodeExtra = 3"},
      {"versionCode = libs.code", "versionCode = libs.code"},
      {"versionCode\t= 3", "versionCode\t= 3"},
      {"a { versionCode = 1 }\nb { versionCode = 2 }", "a { versionCode = 42 }\nb { versionCode = 42 }"},
      {"(versionCode = 5)", "(versionCode = 42)"},
      {"no key here\r\n", "no key here\r\n"},
      // Right after a rewritten assignment there is no character before.
      {"versionCode=1versionCode=2", "versionCode = 42versionCode = 42"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_gradle_value(c.in, "versionCode", "42", false), c.out) << c.in;
}

TEST(SetGradleValue, QuotedFormTable) {
  struct Case {
    std::string_view in, out;
  };
  // Only a closed pair of double quotes counts as a value, and it may be empty. Single quotes, a
  // missing end quote and a reference such as libs.name leave the text as it was.
  const Case cases[] = {
      {"versionName = \"1.0\"", "versionName = \"2.1.0\""},
      {"versionName=\"\"\r\n", "versionName = \"2.1.0\"\r\n"},
      {"versionName = '1.0'", "versionName = '1.0'"},
      {"versionName = \"1.0", "versionName = \"1.0"},
      {"versionName = libs.name", "versionName = libs.name"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_gradle_value(c.in, "versionName", "2.1.0", true), c.out) << c.in;
  // The value goes in as given, without escaping, unlike in kotlin_string_literal(); callers must
  // pass text that needs none.
  EXPECT_EQ(set_gradle_value("versionName = \"x\"", "versionName", "a\"b", true),
            "versionName = \"a\"b\"");
}

TEST(PatchAppGradle, ReplacesPackageAndVersions) {
  // The CRLF line ends must survive this patch, whereas add_release_signing() turns them into LF
  // when it inserts its block.
  const std::string gradle =
      "android {\r\n"
      "    namespace = \"com.example.Notes\"\r\n"
      "    defaultConfig {\r\n"
      "        applicationId = \"com.example.Notes\"\r\n"
      "        versionCode = 1\r\n"
      "        versionName = \"0.1.0\"\r\n"
      "    }\r\n"
      "}\r\n";
  const std::string once = patch_app_gradle(gradle, "com.example.Notes", "dev.acme.notes", 17, "1.4.0");
  EXPECT_EQ(once,
            "android {\r\n"
            "    namespace = \"dev.acme.notes\"\r\n"
            "    defaultConfig {\r\n"
            "        applicationId = \"dev.acme.notes\"\r\n"
            "        versionCode = 17\r\n"
            "        versionName = \"1.4.0\"\r\n"
            "    }\r\n"
            "}\r\n");
  // A second run changes nothing: the old package no longer occurs, and the versions are set to
  // the values they already have.
  EXPECT_EQ(patch_app_gradle(once, "com.example.Notes", "dev.acme.notes", 17, "1.4.0"), once);
}

// The code is written bare and the name in quotes. Missing keys are not added, and a plain `name`
// is not mistaken for `version_name`.
TEST(PatchDioxusTomlVersions, SetsOnlyExistingKeys) {
  EXPECT_EQ(patch_dioxus_toml_versions("[bundle.android]\nversion_code = 3\nversion_name = \"0.9\"\n", 4, "1.0"),
            "[bundle.android]\nversion_code = 4\nversion_name = \"1.0\"\n");
  EXPECT_EQ(patch_dioxus_toml_versions("[application]\nname = \"x\"\n", 4, "1.0"),
            "[application]\nname = \"x\"\n");
}

// Every character a literal cannot hold as it stands comes out as an escape, so
// the literal stays on its one line whatever a cloned project file held.
TEST(KotlinStringLiteral, EscapeTable) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {
           Case{"plain", R"("plain")"},
           Case{"", R"("")"},
           Case{"a\\b\"c$d", R"("a\\b\"c\$d")"},
           Case{"${x}", R"("\${x}")"},
           Case{"line\nbreak", R"("line\nbreak")"},
           Case{"cr\r\nlf", R"("cr\r\nlf")"},
           Case{"tab\there", R"("tab\there")"},
           Case{std::string_view("nul\0x", 5), R"("nul\u0000x")"},
           Case{"bell\x07 esc\x1b del\x7f", R"("bell\u0007 esc\u001B del\u007F")"},
           Case{"Tom & Jerry's \U0001F600 Café 日本", "\"Tom & Jerry's \U0001F600 Café 日本\""},
       }) {
    EXPECT_EQ(kotlin_string_literal(c.in), c.out) << c.in;
  }
}

// A tab followed by blanks as indentation shows that the inserted lines copy the existing indent
// instead of using a fixed one.
constexpr std::string_view kModuleGradle =
    "android {\n"
    "\tbuildTypes {\n"
    "\t    getByName(\"release\") {\n"
    "\t        isMinifyEnabled = false\n"
    "\t    }\n"
    "\t}\n"
    "}\n";

TEST(AddReleaseSigning, InsertsBlockWithIndentationAndEnvironmentPasswords) {
  // The block goes in front of buildTypes with that line's indent, one tab, and grows by four
  // blanks per level. The signingConfig line goes directly after the opening of the release build
  // type. Only the names of the password variables reach the file, and the key password falls back
  // to the store password.
  const std::string out = add_release_signing(kModuleGradle, "/home/me/keys/up load.jks", "my$alias\"x");
  EXPECT_EQ(out,
            "android {\n"
            "\tsigningConfigs {\n"
            "\t    create(\"release\") {\n"
            "\t        storeFile = file(\"/home/me/keys/up load.jks\")\n"
            "\t        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "\t        keyAlias = \"my\\$alias\\\"x\"\n"
            "\t        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "\t    }\n"
            "\t}\n"
            "\tbuildTypes {\n"
            "\t    getByName(\"release\") {\n"
            "\t        signingConfig = signingConfigs.getByName(\"release\")\n"
            "\t        isMinifyEnabled = false\n"
            "\t    }\n"
            "\t}\n"
            "}\n");
  // Running twice inserts the block once.
  EXPECT_EQ(add_release_signing(out, "/other.jks", "other"), out);
}

// An alias from a cloned project file with a line break in it stays inside its
// literal: the block keeps its eight lines.
TEST(AddReleaseSigning, AnAliasWithLineBreaksStaysOnItsLine) {
  // With no release build type in the text, the block is still inserted, but no signingConfig line
  // is added.
  const std::string out = add_release_signing("buildTypes {\n}\n", "/k.jks", "up\nload\r\t\x01");
  EXPECT_EQ(out,
            "signingConfigs {\n"
            "    create(\"release\") {\n"
            "        storeFile = file(\"/k.jks\")\n"
            "        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "        keyAlias = \"up\\nload\\r\\t\\u0001\"\n"
            "        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: "
            "System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "    }\n"
            "}\n"
            "buildTypes {\n"
            "}\n");
}

TEST(AddReleaseSigning, LeavesTextsWithoutPlaceUnchanged) {
  // The word signingConfigs counts as present even inside a comment, and `buildTypes{` without the
  // blank is not recognised. Text returned unchanged also keeps its CRLF.
  const std::string_view cases[] = {
      "android {\r\n    // signingConfigs later\r\n    buildTypes {\r\n    }\r\n}\r\n",
      "android {\r\n    buildTypes{\r\n    }\r\n}\r\n",
      "",
  };
  for (std::string_view c : cases) EXPECT_EQ(add_release_signing(c, "/k.jks", "a"), c);
}

TEST(AddReleaseSigning, CrlfComesBackAsLfAndOtherReleaseSpellingsGetNoLine) {
  // Only the getByName("release") spelling receives a signingConfig line; `release {` gets none.
  // The missing final newline stays missing, and the backslash in the path is doubled by the
  // literal escaping.
  const std::string out = add_release_signing(
      "buildTypes {\r\n    release {\r\n    }\r\n}", "/k\\ey.jks", "a");
  EXPECT_EQ(out,
            "signingConfigs {\n"
            "    create(\"release\") {\n"
            "        storeFile = file(\"/k\\\\ey.jks\")\n"
            "        storePassword = System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "        keyAlias = \"a\"\n"
            "        keyPassword = System.getenv(\"ANDROID_KEY_PASSWORD\") ?: System.getenv(\"ANDROID_KEYSTORE_PASSWORD\")\n"
            "    }\n"
            "}\n"
            "buildTypes {\n"
            "    release {\n"
            "    }\n"
            "}");
}

}  // namespace
}  // namespace mq
