/*
 * Exercises the editing tools of the MCP server through run_mcp_tool, the way a client's call
 * arrives. Every fixture test starts from a project saved on disk, sends JSON arguments and then
 * compares the answer and the reloaded file with what the edit should give. Refusals are held to a
 * stricter rule: the project file must keep its exact bytes, even when other arguments of the same
 * call were valid. The remaining tests cover saves that fail, unreadable or differently named
 * project files, and unknown tool names.
 */
#include "src/workspace/mcp/edits.h"

#include <gtest/gtest.h>

#include "src/project/project_file.h"
#include "src/workspace/mcp/tools.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// A synced project (nothing for the scans to fill, so a load saves nothing) with
// English and French, five French screenshots with captions.
class EditTools : public test::McpHome {
 protected:
  fs::path folder = dir / "apps" / "demo";
  // The French screenshots. The index starts at 0 while screens and file names count from 1, so
  // shots[3] is fr4.png and screen 4.
  std::vector<std::string> shots;

  void SetUp() override {
    // One test calls SetUp() again for each of its cases, so the list must be emptied or it would
    // grow by five paths each time.
    shots.clear();
    ProjectState s = default_project_state();
    s.app_name = "Demo";
    s.project_slug = "demo";
    s.ios_bundle_id = "com.example.demo";
    s.android_bundle_id = "com.example.demo";
    s.version = "1.2.0";
    s.ios_build_number = 4;
    s.android_version_code = 9;
    s.locales = {"en-US", "fr-FR"};
    for (int i = 1; i <= 5; ++i) {
      shots.push_back(dir.write("shots/fr" + std::to_string(i) + ".png", "png").string());
      // Caption and screenshot belong together by position: screen 2 has the title "T2" and the
      // subtitle "S2".
      s.locale_texts["fr-FR"].push_back({"T" + std::to_string(i), "S" + std::to_string(i)});
    }
    s.locale_sources["fr-FR"] = shots;
    // English gets empty lists but no store text entry; a later test relies on that entry being
    // absent.
    s.locale_sources["en-US"] = {};
    s.locale_texts["en-US"] = {};
    s.store_texts["fr-FR"] = StoreText{"Une appli", "mots", "promo", "nouveau", "court"};
    fs::create_directories(folder);
    ASSERT_TRUE(save_project_state(folder, s).ok());
    // Has to follow the save, since refusals are compared with these bytes.
    before = file_text();
  }

  // The raw text and not the parsed state, so even a harmless rewrite in another format would show
  // up.
  std::string file_text() const { return test::slurp(project_state_path(folder)); }
  ProjectState saved() const { return load_project_state(folder); }

  // Works on its own copy of the arguments and adds the project folder, so tests name only the
  // arguments they are about.
  McpJson args(McpJson extra) const {
    extra["project"] = folder.string();
    return extra;
  }
  // The answer as text: the error text, or the value's JSON.
  std::string call(std::string_view tool, const McpJson& arguments) const {
    // Success and failure come back as one string, so a test that expects a value shows the error
    // text when the call fails.
    ToolResult r = run_mcp_tool(tool, arguments);
    return r ? r->dump() : r.error();
  }
  // A refused call: answers `error` and leaves the file exactly as it was.
  void expect_refused(std::string_view tool, const McpJson& extra, const std::string& error) {
    EXPECT_EQ(call(tool, args(extra)), error) << tool << " " << extra.dump();
    EXPECT_EQ(file_text(), before) << tool << " " << extra.dump();
  }

  std::string before;
};

McpJson parsed(std::string_view text) { return McpJson::parse(text); }

// Each mixed call pairs a valid field with a bad one, such as play_track "beta" with the colour
// "blue". The valid one must not be saved either.
TEST_F(EditTools, SetAppRefusalsLeaveTheFileAlone) {
  expect_refused("set_app", {{"play_track", "beta"}, {"primary_color", "blue"}},
                 "primary_color is a colour like #3B82F6, not blue");
  expect_refused("set_app", {{"secondary_color", " #FFF "}},
                 "secondary_color is a colour like #3B82F6, not #FFF");
  expect_refused("set_app", {{"app_name", "Changed"}, {"play_track", "Beta"}},
                 "play_track is internal, alpha, beta or production, not Beta");
  expect_refused("set_app", {{"play_release_status", "done"}},
                 "play_release_status is draft or completed, not done");
  // Called without args(), so the project really is missing; the file is then compared by hand.
  EXPECT_EQ(call("set_app", {{"app_name", "x"}}), "project is required");
  EXPECT_EQ(file_text(), before);
}

// Colours are accepted with or without the leading # and with eight digits, and are stored as
// typed apart from the outer spaces.
TEST_F(EditTools, SetAppAppliesTheGivenFieldsTrimmed) {
  const std::string answer =
      call("set_app", args({{"app_name", "  New name "}, {"android_package", "com.new.app"},
                            {"primary_color", " 3b82f6 "}, {"secondary_color", "#11223344"},
                            {"exempt_encryption", true}, {"play_track", " production"},
                            {"play_release_status", "completed"}, {"project_slug", 7},
                            {"support_url", ""}}));
  const McpJson report = McpJson::parse(answer);
  EXPECT_EQ(report["app_name"], "New name");
  // The report of this tool gives lengths in place of texts: "Une appli" appears as 9 characters.
  EXPECT_FALSE(report["store_text"]["fr-FR"]["description"].contains("text"));
  EXPECT_EQ(report["store_text"]["fr-FR"]["description"]["chars"], 9);
  const ProjectState s = saved();
  EXPECT_EQ(s.app_name, "New name");
  EXPECT_EQ(s.android_bundle_id, "com.new.app");
  EXPECT_EQ(s.primary_color, "3b82f6");
  EXPECT_EQ(s.secondary_color, "#11223344");
  EXPECT_TRUE(s.exempt_encryption);
  EXPECT_EQ(s.play_track, "production");
  EXPECT_EQ(s.play_release_status, "completed");
  EXPECT_EQ(s.project_slug, "demo");  // a number is no text: ignored
  EXPECT_EQ(s.support_url, "");
}

// Two limits apply to a name: 64 KiB in bytes for any text field, and 255 characters for the app
// name. The 256-letter name passes the first and fails the second, while 255 letters are saved.
TEST_F(EditTools, TextsPastTheirCapsAreRefusedBeforeAnythingIsWritten) {
  // 17 shifted left by 20 bits is 17 MiB, or 17825792 bytes, the figure in the message.
  const std::string huge(17u << 20, 'x');  // past the 16 MiB a project file may hold
  expect_refused("set_app", {{"app_name", huge}},
                 "app_name is 17825792 bytes long; a text field holds at most 64 KiB; nothing was changed");
  expect_refused("set_app", {{"app_name", std::string(256, 'n')}},
                 "The app name is 256 characters long; it may have at most 255");
  // 70000 bytes break the field's 4000-character limit as well, but the byte limit is the one
  // reported, so it is checked first.
  expect_refused("set_store_text", {{"locale", "fr-FR"}, {"description", std::string(70000, 'd')}},
                 "description is 70000 bytes long; a text field holds at most 64 KiB; nothing was changed");
  // One byte more than 65536. The message names the position inside the list, counted from 0.
  expect_refused("set_screens",
                 {{"locale", "fr-FR"}, {"captions", {{{"screen", 1}, {"title", std::string(65537, 't')}}}}},
                 "captions[0].title is 65537 bytes long; a text field holds at most 64 KiB; nothing was changed");
  EXPECT_TRUE(run_mcp_tool("set_app", args({{"app_name", std::string(255, 'n')}})).ok());
  EXPECT_EQ(saved().app_name, std::string(255, 'n'));
}

// A control character would break the manifest label and the build scripts the
// name is written into: it is refused and the file stays as it was. Any printable
// name is kept exactly as given.
TEST_F(EditTools, SetAppNamesWithControlCharactersAreRefused) {
  constexpr std::string_view kRefused =
      "The app name may not hold a line break, tab or other control character";
  // "Demo\x01" and "App" are separate literals because a hex escape takes in every hex digit that
  // follows, and the A would become part of it.
  for (std::string_view name : {"Demo\x01"
                                "App",
                                "Two\nlines", "Tab\there", "Bell\x07"}) {
    expect_refused("set_app", {{"app_name", name}}, std::string(kRefused));
  }
  // The length 8 is given because a plain literal would end at the NUL, leaving the harmless name
  // "Demo".
  expect_refused("set_app", {{"app_name", std::string("Demo\0App", 8)}}, std::string(kRefused));
  // Quotes, ampersands, angle brackets and characters outside ASCII are all printable, so they
  // must come back unchanged.
  for (std::string_view name :
       {"Tom & Jerry's \"Best\" <App>", "Caf\u00e9 \u65e5\u672c \U0001F600"}) {
    ASSERT_TRUE(run_mcp_tool("set_app", args({{"app_name", name}})).ok()) << name;
    EXPECT_EQ(saved().app_name, name);
  }
}

TEST_F(EditTools, SetAppWithOnlyTheProjectResavesTheFileUnchanged) {
  // Sets the file's time back to the clock's zero point. Any later write moves it, so the test can
  // tell a rewrite with equal bytes from no write at all.
  fs::last_write_time(project_state_path(folder), fs::file_time_type{});
  const std::string answer = call("set_app", args(McpJson::object()));
  EXPECT_EQ(McpJson::parse(answer)["project"], folder.string());
  EXPECT_EQ(file_text(), before);
  EXPECT_NE(fs::last_write_time(project_state_path(folder)), fs::file_time_type{});
}

TEST_F(EditTools, SetVersionTable) {
  struct Case {
    std::string arguments;  // JSON members besides "project"
    std::string answer;
  };
  // The first row shows the order: the version becomes 1.2 and the bump then makes it 1.3.0. Whole
  // numbers out of range are pulled to the nearest bound, 0 to 1 and 5000000000 to 4294967295. A
  // negative number, a fraction, a float such as 3.0 or 1e2, and a text in place of a boolean are
  // ignored, so the saved value stays.
  const std::vector<Case> cases = {
      {R"("version":"1.2","bump":"minor")",
       R"({"android_version_code":9,"auto_increment_build":true,"ios_build_number":4,"version":"1.3.0"})"},
      {R"("version":" 2.0 ")",
       R"({"android_version_code":9,"auto_increment_build":true,"ios_build_number":4,"version":"2.0"})"},
      {R"("bump":"patch","auto_increment_build":false)",
       R"({"android_version_code":9,"auto_increment_build":false,"ios_build_number":4,"version":"1.2.1"})"},
      {R"("ios_build_number":0,"android_version_code":5000000000)",
       R"({"android_version_code":4294967295,"auto_increment_build":true,"ios_build_number":1,"version":"1.2.0"})"},
      {R"("ios_build_number":-3,"android_version_code":2.5)",
       R"({"android_version_code":9,"auto_increment_build":true,"ios_build_number":4,"version":"1.2.0"})"},
      {R"("ios_build_number":3.0,"android_version_code":1e2,"auto_increment_build":"no")",
       R"({"android_version_code":9,"auto_increment_build":true,"ios_build_number":4,"version":"1.2.0"})"},
      {R"("ios_build_number":77)",
       R"({"android_version_code":9,"auto_increment_build":true,"ios_build_number":77,"version":"1.2.0"})"},
  };
  for (const Case& c : cases) {
    // Saves the starting project again, so every row begins at version 1.2.0 with the numbers 4
    // and 9.
    SetUp();
    const McpJson a = args(parsed("{" + c.arguments + "}"));
    EXPECT_EQ(call("set_version", a), c.answer) << c.arguments;
    const McpJson answered = McpJson::parse(c.answer);
    // The answer could be right while the save was wrong, so the reloaded file is compared with
    // the same values.
    const ProjectState s = saved();
    EXPECT_EQ(s.version, answered["version"]) << c.arguments;
    EXPECT_EQ(s.ios_build_number, answered["ios_build_number"]) << c.arguments;
    EXPECT_EQ(s.android_version_code, answered["android_version_code"]) << c.arguments;
  }
}

TEST_F(EditTools, SetVersionRefusals) {
  // Four parts are one too many, and the valid build number in the same call is dropped with the
  // version.
  expect_refused("set_version", {{"version", "1.2.3.4"}, {"ios_build_number", 8}},
                 "1.2.3.4 is not a version the stores take; use numbers like 1.2.0");
  expect_refused("set_version", {{"version", "v1.2"}},
                 "v1.2 is not a version the stores take; use numbers like 1.2.0");
  expect_refused("set_version", {{"bump", "Major"}},
                 "bump is major, minor or patch, not Major");
  // Unlike the version, the bump is not trimmed: the message has two spaces, one of its own and
  // one from the argument.
  expect_refused("set_version", {{"bump", " minor"}},
                 "bump is major, minor or patch, not  minor");
  // A bump past nine digits would give a version no store takes.
  expect_refused("set_version", {{"version", "999999999.4"}, {"bump", "major"}},
                 "1000000000.0.0 is not a version the stores take; use numbers like 1.2.0");
}

TEST_F(EditTools, SetLanguagesRefusals) {
  const std::string all =
      "ar-SA (Arabic), en-US (English), fr-FR (French), hi (Hindi), id (Indonesian), "
      "ms (Malay), sq (Albanian), tr (Turkish), ur (Urdu), zh-Hans (Chinese (Simplified))";
  // The code is matched without regard to case, so "EN-us" is recognised as English, which can't
  // be removed.
  expect_refused("set_languages", {{"remove", {"EN-us"}}},
                 "English (en-US) is always kept: it is the default language in both stores");
  // "tr" alone would be added; the unknown "de" next to it stops the whole call.
  expect_refused("set_languages", {{"add", {"tr", "de"}}}, "no language de; Marquelind has " + all);
  // An entry that isn't text is read as an empty code, which leaves the gap in the message.
  expect_refused("set_languages", {{"remove", {5}}}, "no language ; Marquelind has " + all);
}

// " TR " is trimmed and matched to the "tr" added just before it, and French is already there, so
// one language is added. A remove argument that isn't a list counts as none.
TEST_F(EditTools, SetLanguagesAddsOnceAndMovesAReaddedLanguageToTheEnd) {
  const McpJson report = McpJson::parse(
      call("set_languages", args({{"add", {"tr", " TR ", "fr-FR"}}, {"remove", "not a list"}})));
  EXPECT_EQ(report["languages"].dump(),
            R"([{"code":"en-US","name":"English"},{"code":"fr-FR","name":"French"},{"code":"tr","name":"Turkish"}])");
  EXPECT_FALSE(report["store_text"]["fr-FR"]["description"].contains("text"));
  EXPECT_EQ(saved().locales, (std::vector<std::string>{"en-US", "fr-FR", "tr"}));

  (void)call("set_languages", args({{"remove", {"fr-FR"}}, {"add", {"fr-FR"}}}));
  // Removal runs before addition, so French leaves its second place and returns behind Turkish
  // with its screenshots, captions and store text intact.
  const ProjectState s = saved();
  EXPECT_EQ(s.locales, (std::vector<std::string>{"en-US", "tr", "fr-FR"}));
  EXPECT_EQ(s.locale_sources.at("fr-FR"), shots);
  EXPECT_EQ(s.locale_texts.at("fr-FR").size(), 5u);
  EXPECT_EQ(s.store_texts.at("fr-FR").description, "Une appli");
  EXPECT_EQ(s.locale, "en-US");

  (void)call("set_languages", args({{"remove", {"fr-FR"}}}));
  EXPECT_EQ(saved().locales, (std::vector<std::string>{"en-US", "tr"}));
  EXPECT_EQ(saved().locale_sources.at("fr-FR"), shots);  // kept for a later return
}

TEST_F(EditTools, SetStoreTextRefusals) {
  // One character over the limit of 100. The message reports the length found and the limit.
  expect_refused("set_store_text", {{"locale", "fr-FR"}, {"keywords", std::string(101, 'k')}},
                 "keywords is 101 characters; the stores take at most 100. Nothing was saved.");
  // The limit check comes before the project is even loaded.
  expect_refused("set_store_text", {{"locale", "tr"}, {"short_description", std::string(81, 's')}},
                 "short_description is 81 characters; the stores take at most 80. Nothing was saved.");
  // Turkish is a known language that this project lacks, while "de" below isn't known at all; the
  // two mistakes get different answers.
  expect_refused("set_store_text", {{"locale", "tr"}, {"description", "Bir uygulama"}},
                 "tr is not one of the project's languages: add it with set_languages");
  expect_refused("set_store_text", {{"locale", "de"}, {"description", "x"}},
                 "no language de; Marquelind has ar-SA (Arabic), en-US (English), fr-FR (French), "
                 "hi (Hindi), id (Indonesian), ms (Malay), sq (Albanian), tr (Turkish), ur (Urdu), "
                 "zh-Hans (Chinese (Simplified))");
  expect_refused("set_store_text", {{"locale", "  "}}, "locale is required");
}

// The limit counts characters and not bytes: 4000 accented letters take 8000 bytes in UTF-8 and
// still fit. The keywords are 103 characters as sent and exactly 100 once trimmed.
TEST_F(EditTools, SetStoreTextCountsCharactersAndStoresTrimmed) {
  std::string accents;
  for (int i = 0; i < 4000; ++i) accents += "\u00E9";
  const std::string answer =
      call("set_store_text", args({{"locale", "FR-fr"},
                                   {"keywords", "  " + std::string(100, 'k') + "\n"},
                                   {"description", accents},
                                   {"whats_new", 42}}));
  // This tool answers with the texts of the one language it edited, including fields that were not
  // given. The number sent as whats_new is ignored, so the old text shows.
  const McpJson slice = McpJson::parse(answer);
  EXPECT_EQ(slice["keywords"].dump(),
            R"({"chars":100,"limit":100,"text":")" + std::string(100, 'k') + R"("})");
  EXPECT_EQ(slice["description"]["chars"], 4000);
  EXPECT_EQ(slice["whats_new"]["text"], "nouveau");
  const StoreText t = saved().store_texts.at("fr-FR");
  EXPECT_EQ(t.keywords, std::string(100, 'k'));
  EXPECT_EQ(t.description, accents);
  EXPECT_EQ(t.promo_text, "promo");

  // A language of the project without an entry gets one, even with no field given.
  EXPECT_EQ(call("set_store_text", args({{"locale", "en-US"}})),
            R"({"description":{"chars":0,"limit":4000,"text":""},"keywords":{"chars":0,"limit":100,"text":""},)"
            R"("promo_text":{"chars":0,"limit":170,"text":""},"short_description":{"chars":0,"limit":80,"text":""},)"
            R"("whats_new":{"chars":0,"limit":4000,"text":""}})");
  EXPECT_EQ(saved().store_texts.count("en-US"), 1u);
}

// All the numbers refer to the five screens that exist before the call, so 6 and 0 are both out of
// range.
TEST_F(EditTools, SetScreensRefusalsDropEveryChangeOfTheCall) {
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"captions", {{{"screen", 6}}}}},
                 "no screen 6: fr-FR has 5");
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"captions", {{{"screen", 0}}}}},
                 "no screen 0: fr-FR has 5");
  // The screen must be a whole number that isn't negative: a missing one, 1.5, -1, the text "2"
  // and an entry that is no object all get the same answer.
  for (std::string_view bad : {R"({"title":"x"})", R"({"screen":1.5})", R"({"screen":-1})",
                               R"({"screen":"2"})", R"(3)"}) {
    // The explicit array makes sure that the single parsed value is sent as a list with one entry.
    expect_refused("set_screens",
                   {{"locale", "fr-FR"}, {"captions", McpJson::array({parsed(bad)})}},
                   "each caption needs its screen number");
  }
  // The text "x" is read as screen 0 and refused, which also cancels the valid removal of screen
  // 2.
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"remove", {2, "x"}}},
                 "no screen 0: fr-FR has 5");
  // Captions are applied before additions, so this one has already been accepted when the entry
  // without a path fails. It must still not reach the file.
  expect_refused("set_screens",
                 {{"locale", "fr-FR"},
                  {"captions", {{{"screen", 1}, {"title", "Changed"}}}},
                  {"add", {{{"title", "no path"}}}}},
                 "each screen added needs its path");
  // A file of this name exists below dir, but a relative path is refused all the same.
  const std::string relative = "shots/fr1.png";
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"add", {{{"path", relative}}}}},
                 relative + " is not a PNG or JPEG file (an absolute path)");
  const std::string missing = (dir / "nope.png").string();
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"add", {{{"path", missing}}}}},
                 missing + " is not a PNG or JPEG file (an absolute path)");
  // The system would stop reading the path at the NUL byte, at an existing PNG.
  const std::string cut_short = shots[0] + std::string("\0.png", 5);
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"add", {{{"path", cut_short}}}}},
                 cut_short + " is not a PNG or JPEG file (an absolute path)");
  // The file exists but has another extension. The accepted shots hold just the text "png", so the
  // extension decides and not the content.
  const std::string text_file = dir.write("notes.txt", "x").string();
  expect_refused("set_screens", {{"locale", "fr-FR"}, {"add", {{{"path", text_file}}}}},
                 text_file + " is not a PNG or JPEG file (an absolute path)");
  expect_refused("set_screens", {{"locale", "tr"}},
                 "tr is not one of the project's languages: add it with set_languages");
}

// Removals use the numbers from before the call, and the repeated 3 counts once: 1, 2 and 3 go,
// which leaves the old screens 4 and 5. The caption set on screen 2 disappears with it. Of the
// three additions one remains, since shots[3] is still listed and the last path names the same
// file as the first.
TEST_F(EditTools, SetScreensCaptionsThenRemovalsThenAdditions) {
  const std::string upper = dir.write("shots/NEW.PNG", "png").string();
  // The doubled slash makes a different string for the same file, so comparing the raw texts
  // wouldn't find the duplicate.
  const std::string doubled = (dir / "shots").string() + "//NEW.PNG";
  const std::string answer = call(
      "set_screens",
      args({{"locale", "fr-FR"},
            {"captions", {{{"screen", 2}, {"title", " Gone "}}, {{"screen", 4}, {"subtitle", " New S4 "}}}},
            {"remove", {3, 1, 3, 2}},
            {"add", {{{"path", upper}, {"title", " Added "}},
                     {{"path", shots[3]}, {"title", "duplicate"}},
                     {{"path", doubled}}}}}));
  const McpJson screens = McpJson::parse(answer);
  ASSERT_EQ(screens.size(), 3u) << answer;
  // Old screen 4 is now number 1. It keeps its title "T4", because a caption entry changes only
  // the parts it gives.
  EXPECT_EQ(screens[0].dump(), R"({"exists":true,"path":")" + shots[3] +
                                   R"(","screen":1,"subtitle":"New S4","title":"T4"})");
  EXPECT_EQ(screens[1]["path"], shots[4]);
  EXPECT_EQ(screens[1]["title"], "T5");
  EXPECT_EQ(screens[2].dump(),
            R"({"exists":true,"path":")" + upper + R"(","screen":3,"subtitle":"","title":"Added"})");
  const ProjectState s = saved();
  EXPECT_EQ(s.locale_sources.at("fr-FR"), (std::vector<std::string>{shots[3], shots[4], upper}));
  EXPECT_EQ(s.locale_texts.at("fr-FR"),
            (std::vector<CaptionPair>{{"T4", "New S4"}, {"T5", "S5"}, {"Added", ""}}));
}

TEST_F(EditTools, SetScreensDropsCaptionsBeyondTheLastScreenshot) {
  ProjectState s = saved();
  // Leaves two screenshots beside five captions. A call that gives nothing but the locale then
  // cuts the captions to two as well, keeping the lists in step.
  s.locale_sources["fr-FR"].resize(2);
  ASSERT_TRUE(save_project_state(folder, s).ok());
  const McpJson screens = McpJson::parse(call("set_screens", args({{"locale", "fr-FR"}})));
  EXPECT_EQ(screens.size(), 2u);
  EXPECT_EQ(saved().locale_texts.at("fr-FR").size(), 2u);
}

TEST_F(EditTools, AFailedSaveIsAnsweredAsAnError) {
  // The project file's name is taken by a folder with something in it, so the
  // rename that completes every save fails (even for root).
  const fs::path stuck = dir / "apps" / "stuck";
  dir.write("apps/stuck/marquelind.json/keep", "x");
  set_recent({stuck.string()});
  const std::string answer = call("set_version", {{"project", stuck.string()}, {"version", "2.0"}});
  // rfind with position 0 can match at the start only, so this tests the prefix and leaves the
  // system's own reason after it open.
  EXPECT_EQ(answer.rfind("Failed to save project state to " + (stuck / "marquelind.json").string(), 0),
            0u)
      << answer;
  const std::string app = call("set_app", {{"project", stuck.string()}, {"app_name", "X"}});
  EXPECT_EQ(app.rfind("Failed to save project state to ", 0), 0u) << app;
}

TEST_F(EditTools, AnUnreadableProjectFileIsNeverReplaced) {
  // The closing brace is missing, so the text can't be parsed. Saving over it would destroy
  // whatever the user could still repair by hand.
  const std::string broken = "{\"app_name\": \"Mine\"";
  dir.write("apps/demo/marquelind.json", broken);
  const std::string answer = call("set_app", args({{"app_name", "Theirs"}}));
  EXPECT_NE(answer.find("is not a readable project file"), std::string::npos) << answer;
  EXPECT_EQ(file_text(), broken);
  // Reading gives the same error as editing, and it too must leave the broken text in place.
  EXPECT_NE(call("get_project", args(McpJson::object())).find("is not a readable project file"),
            std::string::npos);
  EXPECT_EQ(file_text(), broken);
}

// The first half starts with an empty folder on the recent list and ends with a new
// marquelind.json. The second starts with the same record under another file name, and the edit
// must go back into that file; a second file beside it would leave two versions of the project.
TEST_F(EditTools, ARecentFolderWithoutProjectFileGetsOneAndALegacyFileKeepsItsName) {
  const fs::path fresh = dir / "apps" / "fresh";
  fs::create_directories(fresh);
  set_recent({fresh.string()});
  EXPECT_EQ(McpJson::parse(call("set_version", {{"project", fresh.string()}, {"version", "3.1"}}))["version"],
            "3.1");
  EXPECT_EQ(load_project_state(fresh).version, "3.1");
  EXPECT_TRUE(fs::is_regular_file(fresh / "marquelind.json"));

  const fs::path legacy = dir / "apps" / "legacy";
  dir.write("apps/legacy/framequill.json", before);
  (void)call("set_version", {{"project", legacy.string()}, {"version", "4.0"}});
  EXPECT_EQ(load_project_state(legacy).version, "4.0");
  EXPECT_FALSE(fs::exists(legacy / "marquelind.json"));
}

// Tool names are matched exactly, so a capital letter or a trailing space makes them unknown, and
// that is answered even though the arguments are null. The last two names are known and get as far
// as their own argument check.
TEST(McpDispatch, UnknownToolNamesAndTheInlineJobs) {
  EXPECT_EQ(run_mcp_tool("Build", nullptr).error(), "no tool Build");
  EXPECT_EQ(run_mcp_tool("list_projects ", nullptr).error(), "no tool list_projects ");
  EXPECT_EQ(run_mcp_tool("", nullptr).error(), "no tool ");
  EXPECT_EQ(run_mcp_tool("build", McpJson::object()).error(), "project is required");
  EXPECT_EQ(run_mcp_tool("generate_screenshots", McpJson::object()).error(), "project is required");
}

}  // namespace
}  // namespace mq
