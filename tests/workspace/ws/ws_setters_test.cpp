// The workspace handle's edits, each checked against the file it leaves behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/project/project_file.h"
#include "tests/support/workspace_fixture.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The top of the 32-bit range, where one more would wrap around to 0. The last row of
// BuildNumberAfterRelease starts here to prove that the number stays put instead.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
// The comment on its second line sets this text apart from the unmarked script in
// BuildNumberAfterRelease: with this one in the folder the Android number goes up, with the other
// it doesn't.
constexpr std::string_view kMarkedScript = "#!/bin/bash\n# Written by Marquelind before each build\n";

// The values differ where the rows have to tell fields apart. The locale is the second language,
// so a reset to en-US shows; the build numbers are 4 and 9, so raising the wrong one fails; the
// fr-FR store texts hold just "Promo", which a copy from en-US must blank.
ProjectState base_project() {
  ProjectState s = default_project_state();
  s.app_name = "Harbour";
  s.locales = {"en-US", "fr-FR"};
  s.locale = "fr-FR";
  s.locale_sources = {{"en-US", {"a.png", "b.png", "c.png"}}, {"fr-FR", {"fa.png", "fb.png"}}};
  // The old caption list, which belongs to no language. Removing a screenshot drops the entry at
  // the same index here, whichever language the call names.
  s.manual_texts = {{"One", "first"}, {"Two", "second"}};
  s.locale_texts = {{"en-US", {{"One", "first"}}}, {"fr-FR", {{"Un", "premier"}, {"Deux", "second"}}}};
  s.store_texts = {{"en-US", {"Desc", "kw", "", "New", "Short"}}, {"fr-FR", {"", "", "Promo", "", ""}}};
  s.export_ios = false;
  s.export_android = true;
  s.android_targets = {true, true};
  s.auto_increment_build = true;
  s.ios_build_number = 4;
  s.android_version_code = 9;
  return s;
}

// One edit and its outcome. `expect` spells out only the difference, while run() compares whole
// projects, so a field the edit touches by mistake fails the row too.
struct Row {
  std::string name;
  std::function<void(const Ws&)> act;
  std::function<void(ProjectState&)> expect;  // applied to the starting project
  std::function<void(ProjectState&)> prepare = {};
  std::vector<std::pair<std::string, std::string>> files = {};  // written into the project folder first
};

class WsSetters : public test::WorkspaceTest {
 protected:
  // Each row starts from base_project() (after `prepare`), in the window and in the
  // file. The file is written compact, so its text read back in the saved (pretty)
  // form proves that the edit saved, also when it changed nothing.
  void run(const std::vector<Row>& rows) {
    // Mounted once for all rows. The handle lives on from row to row, so the loop has to reset the
    // project, the file on disk and the extra files itself.
    write_project(base_project());
    mount();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      ProjectState start = base_project();
      if (row.prepare) row.prepare(start);
      // This has to come before `start` is copied into `expected`: whatever the migration changes
      // is then on both sides of the comparison and isn't put down to the edit.
      migrate_project_state(start);  // as the window holds what it read from the file
      ws().project.set(start);
      for (const auto& [name, text] : row.files) project_dir().write(name, text);
      // ordered_json keeps the keys in their order, so this text differs from the saved form in
      // layout, not in content.
      project_dir().write(std::string(kProjectFileName),
                          nlohmann::ordered_json::parse(*project_state_to_json(start)).dump());

      row.act(ws());
      // The checks below read both the file and the signal, so the host first works off what the
      // edit set in motion.
      host().settle();

      ProjectState expected = start;
      row.expect(expected);
      EXPECT_EQ(read_utf8_file(project_state_path(folder())), *project_state_to_json(expected));
      EXPECT_EQ(read_project(), expected);
      EXPECT_EQ(ws().project.peek(), expected);
      // A script left behind could let a later row pass for the wrong reason: the unmarked Android
      // script would block the raise in the largest-number row, which is meant to test the limit
      // alone.
      for (const auto& file : row.files) fs::remove(folder() / file.first);
    }
  }
};

TEST_F(WsSetters, LanguagesAndCaptions) {
  run({
      {"adding a language already there changes nothing", [](const Ws& ws) { ws.add_language("fr-FR"); },
       [](ProjectState&) {}},
      {"adding a language appends it with empty lists and no store texts",
       [](const Ws& ws) { ws.add_language("de-DE"); },
       [](ProjectState& s) {
         s.locales.push_back("de-DE");
         s.locale_sources["de-DE"] = {};
         s.locale_texts["de-DE"] = {};
       }},
      {"adding keeps an existing caption list of the code",
       [](const Ws& ws) { ws.add_language("it-IT"); },
       [](ProjectState& s) {
         // The prepared it-IT captions aren't mentioned here, so {"Uno", ""} has to come through
         // unchanged, while the screenshot list is still created empty.
         s.locales.push_back("it-IT");
         s.locale_sources["it-IT"] = {};
       },
       [](ProjectState& s) { s.locale_texts["it-IT"] = {{"Uno", ""}}; }},
      {"removing the current language moves the locale and keeps its entries",
       [](const Ws& ws) { ws.remove_language("fr-FR"); },
       [](ProjectState& s) {
         // Only the list and the locale change. The fr-FR screenshots, captions and store texts
         // must stay in their maps although the code has left the list.
         s.locales = {"en-US"};
         s.locale = "en-US";
       }},
      {"removing a language not in the list still resets the locale",
       [](const Ws& ws) { ws.remove_language("xx-XX"); }, [](ProjectState& s) { s.locale = "en-US"; }},
      {"removing the last language keeps the locale",
       [](const Ws& ws) { ws.remove_language("en-US"); }, [](ProjectState& s) { s.locales.clear(); },
       [](ProjectState& s) { s.locales = {"en-US"}; }},
      {"a title past the end grows the list with empty captions",
       [](const Ws& ws) { ws.set_caption_title("en-US", 3, "Four"); },
       [](ProjectState& s) { s.locale_texts["en-US"] = {{"One", "first"}, {"", ""}, {"", ""}, {"Four", ""}}; }},
      {"a subtitle of the first language inside the old list changes both",
       [](const Ws& ws) { ws.set_caption_subtitle("en-US", 1, "again"); },
       [](ProjectState& s) {
         s.locale_texts["en-US"][1].second = "again";
         s.manual_texts[1].second = "again";
       }},
      {"a caption of another language leaves the old list alone",
       [](const Ws& ws) { ws.set_caption_title("fr-FR", 0, "Premier"); },
       [](ProjectState& s) { s.locale_texts["fr-FR"][0].first = "Premier"; }},
      {"a caption of a language without captions creates its list",
       [](const Ws& ws) { ws.set_caption_subtitle("de-DE", 0, "Eins"); },
       [](ProjectState& s) { s.locale_texts["de-DE"] = {{"", "Eins"}}; }},
      {"removing a screenshot of the second language removes the old list's entry too",
       [](const Ws& ws) { ws.remove_screen("fr-FR", 1); },
       [](ProjectState& s) {
         // Index 1 takes out "fb.png" and "Deux", and with them "Two" from the old list, although
         // that text was never a French caption.
         s.locale_sources["fr-FR"] = {"fa.png"};
         s.locale_texts["fr-FR"] = {{"Un", "premier"}};
         s.manual_texts = {{"One", "first"}};
       }},
      {"removing past the end of a language's lists touches only the old list",
       [](const Ws& ws) { ws.remove_screen("en-US", 5); }, [](ProjectState& s) { s.manual_texts.resize(5); },
       [](ProjectState& s) { s.manual_texts.resize(6); }},
      {"removing from a language without entries",
       [](const Ws& ws) { ws.remove_screen("de-DE", 0); },
       [](ProjectState& s) { s.manual_texts.erase(s.manual_texts.begin()); }},
  });
}

TEST_F(WsSetters, PlatformsAndFlags) {
  // The lambdas capture by value because run() calls them long after this function's parameters
  // are gone.
  auto platform_row = [](PlatformType p, bool ios, bool android) {
    return Row{std::string("platform ") + std::string(platform_type_text(p)),
               [p](const Ws& ws) { ws.set_platform_type(p); },
               [p, ios, android](ProjectState& s) {
                 s.platform_type = p;
                 s.export_ios = ios;
                 s.export_android = android;
               }};
  };
  // The platform sets both export flags at once. The base project has iOS off and Android on, so
  // the Android row is the one that finds both flags already as expected.
  std::vector<Row> rows = {platform_row(PlatformType::Desktop, false, false),
                           platform_row(PlatformType::Ios, true, false),
                           platform_row(PlatformType::Android, false, true),
                           platform_row(PlatformType::IosAndroid, true, true)};
  // Only the exact text "true" turns a flag on. Other case, a leading space, "on" and the empty
  // text all write false; they aren't ignored, as the flags start out true in those rows.
  for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"false", false}, {"on", false}, {"TRUE", false}, {"", false}, {" true", false}}) {
    rows.push_back({"flag text '" + text + "'",
                    [text](const Ws& ws) {
                      ws.set_export_ios(text);
                      ws.set_exempt_encryption(text);
                      ws.set_auto_increment_build(text);
                    },
                    [on](ProjectState& s) {
                      s.export_ios = on;
                      s.exempt_encryption = on;
                      s.auto_increment_build = on;
                    },
                    [on](ProjectState& s) {
                      // Start from the opposite so that a missed write shows.
                      s.export_ios = !on;
                      s.exempt_encryption = !on;
                      s.auto_increment_build = !on;
                    }});
  }
  // Index 1 is the second of two entries, so {true, true} becomes {true, false}.
  rows.push_back({"an export size inside the list",
                  [](const Ws& ws) { ws.set_bool_field(&ProjectState::android_targets, 1, "false"); },
                  [](ProjectState& s) { s.android_targets = {true, false}; }});
  // Index 2 equals the size and is the first one out of range. This list doesn't grow to fit,
  // unlike the captions, where a title at index 3 adds the entries before it.
  rows.push_back({"an export size past the end changes nothing",
                  [](const Ws& ws) { ws.set_bool_field(&ProjectState::android_targets, 2, "false"); },
                  [](ProjectState&) {}});
  run(rows);
}

// Setters neither trim nor validate: spaces at the ends and a version such as "1..2-beta" are
// stored unchanged. When store texts are copied, the first code is the source and the second the
// target, and a source without an entry leaves the target as it was.
TEST_F(WsSetters, TextsStoredAsTyped) {
  run({
      {"text field", [](const Ws& ws) { ws.set_text_field(&ProjectState::app_name, "  Not trimmed "); },
       [](ProjectState& s) { s.app_name = "  Not trimmed "; }},
      {"number field", [](const Ws& ws) { ws.set_number_field(&ProjectState::android_version_code, 12); },
       [](ProjectState& s) { s.android_version_code = 12; }},
      {"malformed version", [](const Ws& ws) { ws.set_version_input("1..2-beta"); },
       [](ProjectState& s) { s.version = "1..2-beta"; }},
      {"logo cleared", [](const Ws& ws) { ws.clear_logo(); }, [](ProjectState& s) { s.logo_path.reset(); },
       [](ProjectState& s) { s.logo_path = "/tmp/logo.png"; }},
      {"store text of a language without an entry",
       [](const Ws& ws) { ws.set_store_text_field("de-DE", &StoreText::keywords, "kw,de"); },
       [](ProjectState& s) { s.store_texts["de-DE"] = StoreText{"", "kw,de", "", "", ""}; }},
      {"store texts copied replace all five, the empty ones too",
       [](const Ws& ws) { ws.set_store_text_entry("en-US", "fr-FR"); },
       [](ProjectState& s) { s.store_texts["fr-FR"] = s.store_texts["en-US"]; }},
      {"store texts copied from a language without any change nothing",
       [](const Ws& ws) { ws.set_store_text_entry("de-DE", "fr-FR"); }, [](ProjectState&) {}},
  });
}

TEST_F(WsSetters, ReleaseHistory) {
  // Fixes the time that record_release stamps: this second is 2023-11-14 22:13:20 UTC, which gives
  // the "22:13" in `added`.
  ScopedClock clock(1'700'000'000);
  // Versions run from "1.0.0" at the front to the highest number at the back, so each record is
  // distinct and dropping the wrong one shows.
  auto history = [](std::size_t n) {
    std::vector<ReleaseRecord> records;
    for (std::size_t i = 0; i < n; ++i) {
      records.push_back({"2024-01-01 00:00", "ios", "1.0." + std::to_string(i), 1, "Uploaded build"});
    }
    return records;
  };
  const ReleaseRecord added{"2023-11-14 22:13", "android", "1.2.0", 7, "Released to internal (draft)"};
  auto record = [](const Ws& ws) { ws.record_release("android", "1.2.0", 7, "Released to internal (draft)"); };
  run({
      {"99 records become 100", record,
       [&](ProjectState& s) { s.releases.insert(s.releases.begin(), added); },
       [&](ProjectState& s) { s.releases = history(99); }},
      {"100 records stay 100, the oldest gone", record,
       [&](ProjectState& s) {
         // New records go to the front, so the oldest is at the back: 100 and the new one make
         // 101, and "1.0.99" drops out.
         s.releases.insert(s.releases.begin(), added);
         s.releases.pop_back();
       },
       [&](ProjectState& s) { s.releases = history(100); }},
  });
}

// The script's name picks the number to raise, iOS from 4 to 5 or Android from 9 to 10. A missing
// script doesn't prevent it, but an unmarked one does, and so does a .ps1 of the same base name,
// even with the marker text in it.
TEST_F(WsSetters, BuildNumberAfterRelease) {
  const std::string ios = "build_ios_distribution.sh";
  const std::string android = "build_android_release.sh";
  auto raise = [](std::string script) {
    return [script](const Ws& ws) { ws.raise_build_number_after_release(ws.project_dir(), script); };
  };
  // Expects no change in content, yet run() still wants the file back in its pretty form, so these
  // rows need a save as well.
  auto none = [](ProjectState&) {};
  run({
      {"no script in the folder counts as ours", raise(ios), [](ProjectState& s) { s.ios_build_number = 5; }},
      {"a marked script", raise(android), [](ProjectState& s) { s.android_version_code = 10; }, {},
       {{android, std::string(kMarkedScript)}}},
      {"an unmarked shell script", raise(android), none, {}, {{android, "#!/bin/bash\n./gradlew bundle\n"}}},
      {"a PowerShell script of that name", raise(ios), none, {},
       {{"build_ios_distribution.ps1", std::string(kMarkedScript)}}},
      {"the debug APK", raise("build_apk.sh"), none},
      {"automatic raising off", raise(ios), none, [](ProjectState& s) { s.auto_increment_build = false; }},
      {"at the largest number it stays", raise(android), none,
       [](ProjectState& s) { s.android_version_code = kMax; }},
  });
}

TEST(NowUtcText, FromTheClock) {
  struct Case {
    std::int64_t seconds;
    std::string_view text;
  };
  // The cases cover seconds being cut off rather than rounded, the leap day of 2000, and a time
  // 400 days before the epoch, which is held at 1970-01-01 00:00 just like 0.
  for (const Case& c : {Case{1'700'000'000, "2023-11-14 22:13"}, Case{951'782'400, "2000-02-29 00:00"},
                        Case{-86'400 * 400, "1970-01-01 00:00"}, Case{0, "1970-01-01 00:00"}}) {
    ScopedClock clock(c.seconds);
    EXPECT_EQ(now_utc_text(), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace mq
