/*
 * Pins the JSON form of ProjectState from both sides: the exact text project_state_to_json gives,
 * and what project_state_from_json takes, refuses or fills in. The write tests compare whole
 * texts, one with a literal and one with a golden file, then read the result back, so key order
 * and spacing count as much as values. The read tests run tables of small documents through the
 * parser. Two sets of values are kept apart: the default record, and what a field gets when its
 * key is missing. The last tests cover a path that cannot be written and the name checks.
 */
#include "src/project/project_state.h"

#include <gtest/gtest.h>

#include "src/project/project_file.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

// The literal starts right after the opening parenthesis and ends right after the last brace, so
// it also demands that no newline stands before or after the record. It has no plain bundle_id
// key, because that field is read but not written.
constexpr std::string_view kDefaultRecordJson = R"({
  "source_paths": [],
  "locale_sources": {},
  "manual_texts": [],
  "locale_texts": {},
  "primary_color": "#3B82F6",
  "secondary_color": "#FFFFFF",
  "theme_prompt": "",
  "theme_history": [],
  "locale": "en-US",
  "locales": [
    "en-US"
  ],
  "generated_urls": [],
  "output_paths": [],
  "logo_path": null,
  "logo_dest": "",
  "app_name": "",
  "project_slug": "",
  "ios_bundle_id": "",
  "android_bundle_id": "",
  "platform_type": "ios_android",
  "export_ios": true,
  "export_android": true,
  "ios_targets": [
    true,
    true,
    true,
    true
  ],
  "android_targets": [
    true,
    true
  ],
  "desktop_targets": [
    true,
    true,
    true
  ],
  "version": "",
  "ios_build_number": 0,
  "android_version_code": 0,
  "auto_increment_build": true,
  "provisioning_profile": "",
  "ios_artifact_path": "",
  "android_artifact_path": "",
  "store_texts": {},
  "support_url": "",
  "exempt_encryption": false,
  "play_track": "internal",
  "play_release_status": "draft",
  "releases": [],
  "android_key_alias": ""
})";

// Picks values that strain the writer: quotes, a newline and a tab to escape, non-ASCII text, and
// spaces in paths. The result is compared with project/full.json, so a change to a written value
// here needs the same change there.
ProjectState full_record() {
  ProjectState s;
  s.locale_sources = {{"de-DE", {"/shots/de 1.png"}}, {"en-US", {"/shots/a.png", "/shots/b.png"}}};
  s.manual_texts = {{"Old", "caption"}};
  s.locale_texts = {{"de-DE", {{"Titel", "Unter \"titel\""}}}, {"en-US", {{"A", ""}, {"B", "b"}}}};
  s.primary_color = "#112233";
  s.secondary_color = "#445566";
  s.theme_prompt = "neon city\nat night";
  s.theme_history = {"neon city", "forest"};
  s.locale = "de-DE";
  s.locales = {"de-DE", "en-US"};
  s.generated_urls = {"/localimg/%2Fshots%2Fa.png"};
  s.output_paths = {{"iOS 6.9\" en-US #1", "/p/fastlane/screenshots/ios/en-US/1.png"}};
  s.logo_path = "/p/assets/logo.png";
  s.logo_dest = "assets/icon.png";
  s.app_name = "Caf\u00E9 \u2615";
  s.project_slug = "cafe";
  s.bundle_id = "legacy.id";  // never written
  s.ios_bundle_id = "com.example.cafe";
  s.android_bundle_id = "com.example.cafe.android";
  s.platform_type = PlatformType::Android;
  s.export_ios = false;
  s.export_android = true;
  s.ios_targets = {true, false, true, false};
  s.android_targets = {false, true};
  s.desktop_targets = {true, true, false};
  s.version = "1.2.3";
  // This is 2^32 - 1, the largest number an unsigned 32-bit field holds; 4294967296 is among the
  // refused values below.
  s.ios_build_number = 4294967295u;
  s.android_version_code = 42;
  s.auto_increment_build = false;
  s.provisioning_profile = "/p/app.mobileprovision";
  s.ios_artifact_path = "/p/app.ipa";
  s.android_artifact_path = "/p/app.aab";
  s.store_texts = {{"en-US", StoreText{"Desc\ttab", "k1,k2", "promo", "new", "short"}}};
  s.support_url = "https://example.com/support";
  s.exempt_encryption = true;
  s.play_track = "beta";
  s.play_release_status = "completed";
  s.releases = {{"2025-01-31 09:05", "android", "1.2.3", 42, "Released to beta (completed)"},
                {"2025-01-30 08:00", "ios", "1.2.2", 7, "Uploaded build"}};
  s.android_key_alias = "upload";
  return s;
}

TEST(ProjectRecord, DefaultRecordIsWrittenByteForByte) {
  auto text = project_state_to_json(default_project_state());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, kDefaultRecordJson);
  // Reading back shows that an empty string in the file counts as a value: logo_dest is written as
  // "" and must return as "", not as the "assets/icon.png" that a missing key gives.
  auto back = project_state_from_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, default_project_state());
}

TEST(ProjectRecord, FullRecordMatchesGoldenFileAndReadsBack) {
  auto text = project_state_to_json(full_record());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, test::slurp(std::string(MQ_TEST_DATA_DIR) + "/project/full.json"));
  EXPECT_EQ(text->find("bundle_id\": \"legacy"), std::string::npos);
  // The golden file must end without a newline too, or the comparison above fails.
  EXPECT_NE(text->back(), '\n');
  auto back = project_state_from_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  ProjectState expected = full_record();
  // The legacy id never reaches the text, so the record read back has it empty; without this line
  // the comparison would fail on that field alone.
  expected.bundle_id.clear();
  EXPECT_EQ(*back, expected);
}

TEST(ProjectRecord, EmptyObjectGivesMissingKeyValues) {
  auto s = project_state_from_json("{}");
  ASSERT_TRUE(s.ok());
  // The default record has "#3B82F6" here and an empty logo_dest, so missing keys are not filled
  // from default_project_state().
  EXPECT_EQ(s->primary_color, "");
  EXPECT_EQ(s->logo_dest, "assets/icon.png");
  EXPECT_EQ(s->locales, std::vector<std::string>{"en-US"});
  EXPECT_EQ(s->platform_type, PlatformType::IosAndroid);
  EXPECT_EQ(s->ios_targets.size(), 4u);
  EXPECT_TRUE(s->auto_increment_build);
  EXPECT_FALSE(s->exempt_encryption);
  // Ties the reader's fallbacks to the struct's own initial values: changing one without the other
  // fails here.
  EXPECT_EQ(*s, ProjectState{});
}

TEST(ProjectRecord, FilesThatMustFailToRead) {
  // Known keys may not repeat, and that holds for bundle_id as well, although it is never written.
  // Types are not converted: "7", 1.0 and "true" are refused where a whole number or a boolean
  // belongs. A release needs all its keys; the first one listed lacks only "action".
  for (std::string_view text : {
           R"({"app_name": "a", "app_name": "b"})",
           R"({"bundle_id": "a", "bundle_id": "b"})",
           R"({"ios_build_number": "7"})",
           R"({"ios_build_number": -1})",
           R"({"android_version_code": 4294967296})",
           R"({"ios_build_number": 1.0})",
           R"({"platform_type": "IOS"})",
           R"({"platform_type": {"ios": 1}})",
           R"({"releases": [{"at": "x", "platform": "ios", "version": "1", "build": 1}]})",
           R"({"releases": [{"at": "x", "at": "y", "platform": "ios", "version": "1", "build": 1, "action": "a"}]})",
           R"({"store_texts": {"en-US": {"keywords": "a", "keywords": "b"}}})",
           R"({"manual_texts": [["only one"]]})",
           R"({"locale_sources": {"en-US": "a.png"}})",
           R"({"logo_path": 3})",
           R"({"export_ios": "true"})",
           R"({} trailing)",
           R"([])",
           R"({"app_name": null})",
           "not json",
       }) {
    EXPECT_FALSE(project_state_from_json(text).ok()) << text;
  }
}

TEST(ProjectRecord, FilesThatMustRead) {
  struct Case {
    std::string_view text;
    void (*check)(const ProjectState&);
  };
  // These are the tolerant counterparts of the refusals above. An unknown key such as "future" may
  // hold anything and may even repeat, and the older bundle_id is still read.
  const Case cases[] = {
      {R"({"future": {"a": [1, {"b": null}]}, "future": 2, "app_name": "x"})",
       [](const ProjectState& s) { EXPECT_EQ(s.app_name, "x"); }},
      {R"({"platform_type": {"ios": null}})",
       [](const ProjectState& s) { EXPECT_EQ(s.platform_type, PlatformType::Ios); }},
      {R"({"store_texts": {"en-US": {"description": "d", "other": 1}}})",
       [](const ProjectState& s) {
         // The unknown "other" is skipped although it holds a number, and the absent keywords
         // become empty.
         EXPECT_EQ(s.store_texts.at("en-US").description, "d");
         EXPECT_EQ(s.store_texts.at("en-US").keywords, "");
       }},
      {R"({"bundle_id": "com.x"})",
       [](const ProjectState& s) { EXPECT_EQ(s.bundle_id, "com.x"); }},
      {R"({"logo_path": null})", [](const ProjectState& s) { EXPECT_FALSE(s.logo_path); }},
      {R"({"ios_targets": [false], "desktop_targets": [true, true, true, true, true]})",
       [](const ProjectState& s) {
         // Target lists keep the length they have in the file, neither padded nor cut: one flag
         // stays one and five stay five, where the default record has four and three.
         EXPECT_EQ(s.ios_targets, std::vector<bool>{false});
         EXPECT_EQ(s.desktop_targets.size(), 5u);
       }},
      {R"({"locale_sources": {"de": ["a"], "de": ["b"]}})",
       [](const ProjectState& s) {
         // Locale names are data, not fixed keys, so a repeated one is no error and the later list
         // replaces the earlier.
         EXPECT_EQ(s.locale_sources.at("de"), std::vector<std::string>{"b"});
       }},
      {" \n{\"ios_build_number\": 4294967295}\n ",
       [](const ProjectState& s) { EXPECT_EQ(s.ios_build_number, 4294967295u); }},
  };
  for (const Case& c : cases) {
    auto s = project_state_from_json(c.text);
    // Stops the whole test at the first refused document, since the check below needs a value to
    // look at.
    ASSERT_TRUE(s.ok()) << c.text << ": " << s.error();
    c.check(*s);
  }
}

TEST(ProjectRecord, InvalidUtf8PathFailsToWrite) {
  ProjectState s;
  // The byte 0xFF occurs nowhere in valid UTF-8. JSON text cannot carry it, so the write has to
  // fail instead of altering the path.
  s.source_paths = {"/shots/\xFF.png"};
  auto text = project_state_to_json(s);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

// The names written into Gradle, manifest and script files take any printable
// text, and refuse a control character with the reason.
TEST(ProjectRecord, NameChecksTable) {
  constexpr std::string_view kAppNameRefused =
      "The app name may not hold a line break, tab or other control character";
  constexpr std::string_view kAliasRefused =
      "The key alias may not hold a line break, tab or other control character";
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Two cases depend on how they are spelled. "Demo\x01" is split from "App" because the A would
  // otherwise be read as another hex digit of the escape. The nul case passes its length, 4,
  // because a view made from a plain literal would stop before the nul and hold only "nul".
  for (const Case& c : {
           Case{"My App", true},
           Case{"", true},
           Case{"Tom & Jerry's \"Best\" <App>", true},
           Case{"Caf\u00e9 \u65e5\u672c \U0001F600", true},
           Case{"Demo\x01"
                "App",
                false},
           Case{"two\nlines", false},
           Case{"tab\there", false},
           Case{"cr\r", false},
           Case{std::string_view("nul\0", 4), false},
           Case{"del\x7f", false},
       }) {
    const Status name = check_app_name(c.text);
    const Status alias = check_key_alias(c.text);
    // A Status that is ok has an empty error, so one comparison covers both outcomes.
    EXPECT_EQ(name.error(), c.ok ? "" : kAppNameRefused) << c.text;
    EXPECT_EQ(alias.error(), c.ok ? "" : kAliasRefused) << c.text;
  }
  // 64 KiB is 65536 bytes, so this alias is one byte too long.
  EXPECT_EQ(check_key_alias(std::string(65537, 'a')).error(),
            "The key alias is 65537 bytes long; a text field holds at most 64 KiB");
}

}  // namespace
}  // namespace mq
