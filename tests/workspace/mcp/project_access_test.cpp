/*
 * Checks how a tool call gets from its project argument to a loaded project, and how parts of its
 * answer are worded. The argument is resolved to a folder, recent projects are listed as JSON, and
 * a project is loaded, synced with other files in its folder and saved. These tests use the
 * temporary home of McpHome, because they write settings and project files. The language and
 * result tests at the end need no folder and call the functions directly. Most texts are compared
 * whole, so a change of wording or key order shows up here.
 */
#include "src/workspace/mcp/project_access.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "src/core/civil_time.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/mod/env_files.h"
#include "support/temp_dir.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the folders and recent projects of one test
// are not seen by the next.
class ProjectAccess : public test::McpHome {};

// Folds a result into one string, so a table needs a single expected column. The "OK " prefix
// keeps a returned path apart from an error, as several errors start with the path too.
std::string answer(const Result<fs::path>& r) { return r ? "OK " + r->string() : r.error(); }

TEST_F(ProjectAccess, ResolveProjectArgTable) {
  // Each folder has one reason to pass or fail: recent holds no project file and passes only
  // through the settings, owned and legacy pass only through the file inside them, and stranger
  // has neither.
  const fs::path recent = dir / "recent";
  const fs::path owned = dir / "owned";
  const fs::path legacy = dir / "legacy";
  const fs::path stranger = dir / "stranger";
  fs::create_directories(recent);
  dir.write("owned/marquelind.json", "{}");
  dir.write("legacy/framequill.json", "{}");
  fs::create_directories(stranger / "marquelind.json");  // a folder is no project file
  const fs::path a_file = dir.write("file.txt", "x");
  // The first entry ends in a separator that the arguments below lack. The second differs from the
  // real folder "owned" only in its capital letter, so it must not count as a match for it.
  set_recent({recent.string() + "/", (dir / "Owned").string()});

  const std::string not_project =
      " is not a Marquelind project: open it once in Marquelind, or pick one from list_projects";
  struct Case {
    McpJson arguments;
    std::string expected;
  };
  // An absent, non-text or blank argument gives the same error, and the wide space U+3000 counts
  // as blank. Outer spaces are trimmed, but an accepted path is otherwise returned as given:
  // "//recent/." matches the recent project yet is not tidied up. The NUL case passes a length of
  // 2 to std::string, which would otherwise stop at the NUL and leave a valid path.
  const std::vector<Case> cases = {
      {McpJson(nullptr), "project is required"},
      {McpJson::object(), "project is required"},
      {McpJson{{"project", 42}}, "project is required"},
      {McpJson{{"project", nullptr}}, "project is required"},
      {McpJson{{"project", " \t\u3000"}}, "project is required"},
      {McpJson{{"project", "apps/demo"}}, "project must be an absolute path"},
      {McpJson{{"project", a_file.string()}}, a_file.string() + " is not a folder"},
      {McpJson{{"project", (dir / "missing").string()}}, (dir / "missing").string() + " is not a folder"},
      // Recent projects match as paths: trailing and doubled separators, "." parts.
      {McpJson{{"project", "  " + recent.string() + "  "}}, "OK " + recent.string()},
      {McpJson{{"project", dir.path().string() + "//recent/."}}, "OK " + dir.path().string() + "//recent/."},
      // Folder names keep their case; this one passes by holding a project file.
      {McpJson{{"project", owned.string()}}, "OK " + owned.string()},
      {McpJson{{"project", legacy.string()}}, "OK " + legacy.string()},
      {McpJson{{"project", stranger.string()}}, stranger.string() + not_project},
      {McpJson{{"project", (dir / "RECENT").string()}},
       (dir / "RECENT").string() + " is not a folder"},
      // The system would read a path only up to a NUL byte: it names no folder.
      {McpJson{{"project", owned.string() + std::string("\0x", 2)}},
       owned.string() + std::string("\0x", 2) + " is not a folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(resolve_project_arg(c.arguments)), c.expected) << c.arguments.dump();
  }
}

TEST_F(ProjectAccess, ListProjectsTable) {
  // With no settings saved yet, the list is an empty array and not an error.
  EXPECT_EQ(list_recent_projects().dump(), R"({"projects":[]})");

  const fs::path demo = dir / "demo";
  ProjectState state = default_project_state();
  state.app_name = "Demo";
  state.platform_type = PlatformType::Android;
  state.version = "2.0.1";
  fs::create_directories(demo);
  ASSERT_TRUE(save_project_state(demo, state).ok());
  const fs::path legacy = dir / "legacy";
  state.app_name = "Old";
  state.platform_type = PlatformType::Desktop;
  // Written by hand under the other file name that the loader accepts. The state is reused from
  // above, so version 2.0.1 carries over to this project.
  dir.write("legacy/framequill.json", *project_state_to_json(state));
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  const fs::path gone = dir / "gone";

  // One entry of each kind: a saved project, a folder that does not exist, a folder without a
  // project file, one with the legacy file, and the first again.
  set_recent({demo.string(), gone.string(), empty.string(), legacy.string(), demo.string()});
  const std::string d = demo.string(), g = gone.string(), e = empty.string(), l = legacy.string();
  // The order of the settings is kept and the repeated project is listed twice. A missing folder
  // has only its path and the missing mark, while an empty one shows the default platform with a
  // blank name and version.
  EXPECT_EQ(list_recent_projects().dump(),
            R"({"projects":[{"app_name":"Demo","platform":"Android","project":")" + d +
                R"(","version":"2.0.1"},{"missing":true,"project":")" + g +
                R"("},{"app_name":"","platform":"iOS + Android","project":")" + e +
                R"(","version":""},{"app_name":"Old","platform":"Desktop","project":")" + l +
                R"(","version":"2.0.1"},{"app_name":"Demo","platform":"Android","project":")" + d +
                R"(","version":"2.0.1"}]})");
  // Listing reads without syncing: nothing was written into the empty folder.
  EXPECT_FALSE(fs::exists(empty / "marquelind.json"));
}

TEST_F(ProjectAccess, LoadAndSyncSavesWhatTheScansFilled) {
  const fs::path folder = dir / "app";
  dir.write("app/marquelind.json",
            R"({"app_name":"A","project_slug":"a","ios_bundle_id":"com.a","android_bundle_id":"com.a"})");
  // The record above has no build number, so the 42 expected below can come only from this file:
  // its 41 plus one.
  dir.write("app/build_number.txt", "41\n");
  auto state = load_and_sync_project(folder);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->ios_build_number, 42u);
  // Reads the project again from its folder, which tells a saved number from one that was only
  // returned.
  EXPECT_EQ(load_project_state(folder).ios_build_number, 42u);
}

// The server keeps the record it read last and spares reading it again while the
// file is unchanged: any change to the file is seen by the next load. Each change
// starts from a record the server keeps (written a while ago and loaded twice),
// except where it starts from a file written just before it was read, whose times
// a write in the same tick of the file system's clock could leave as they were.
TEST_F(ProjectAccess, LoadAndSyncSeesEveryChangeOfTheFile) {
  const fs::path folder = dir / "app";
  const fs::path file = folder / "marquelind.json";
  // Builds records that differ only in the name, so names of equal length give files of equal
  // size: "First", "Other" and "Saved" all have five letters. The doubled braces are how fmt
  // writes a single one.
  auto record = [](std::string_view name) {
    return fmt::format(R"({{"app_name":"{}","project_slug":"a","ios_bundle_id":"com.a","android_bundle_id":"com.a"}})",
                       name);
  };
  // Truncates and rewrites the existing file instead of putting a new one in its place. The stream
  // is a temporary, so it is flushed and closed before the call returns.
  auto write_in_place = [&](std::string_view name) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << record(name);
  };
  // One way for the file to change between two loads. The step is a std::function because the
  // lambdas capture the paths and helpers of this test.
  struct Change {
    const char* how;
    bool kept_before;  // the record was written a while ago, so the server keeps it
    std::function<void()> make;
    std::string app_name;
  };
  const std::vector<Change> changes = {
      {"written in place, longer", true, [&] { write_in_place("Longer"); }, "Longer"},
      {"replaced by a rename, same size", true,
       [&] {
         // The new record is complete before the rename puts it in place, so the path now leads to
         // a different file of the same size.
         dir.write("app/next.json", record("Other"));
         fs::rename(folder / "next.json", file);
       },
       "Other"},
      {"saved by the program", true,
       [&] {
         ProjectState s = load_project_state(folder);
         s.app_name = "Saved";
         ASSERT_TRUE(save_project_state(folder, s).ok());
       },
       "Saved"},
      {"removed, an older record's name left", true,
       [&] {
         // The kept record's file is gone, so the load has to turn to the older name instead of
         // answering from memory.
         fs::remove(file);
         dir.write("app/framequill.json", record("Legacy"));
       },
       "Legacy"},
      {"written in place, same size, its last-write time put back", true,
       [&] {
         // Size and last-write time both end up as they were, so a comparison of those two alone
         // would still answer "First".
         const auto before = fs::last_write_time(file);
         write_in_place("Other");
         fs::last_write_time(file, before);
       },
       "Other"},
      {"written in place, same size, right after a read of a fresh file", false,
       [&] { write_in_place("Other"); }, "Other"},
  };
  for (const Change& c : changes) {
    std::error_code ec;
    // Clears what the removal case left behind. The overload with an error code does not throw,
    // and the result is ignored because the file is usually absent.
    fs::remove(folder / "framequill.json", ec);
    dir.write("app/marquelind.json", record("First"));
    if (c.kept_before)
      fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Both loads must give "First" before the change is made; otherwise the check after it would
    // prove nothing about noticing a change.
    ASSERT_EQ(load_and_sync_project(folder)->app_name, "First") << c.how;
    ASSERT_EQ(load_and_sync_project(folder)->app_name, "First") << c.how;
    c.make();
    auto state = load_and_sync_project(folder);
    ASSERT_TRUE(state.ok()) << c.how << ": " << state.error();
    EXPECT_EQ(state->app_name, c.app_name) << c.how;
  }
}

TEST_F(ProjectAccess, LoadAndSyncLeavesAnUnreadableProjectFileAlone) {
  const fs::path folder = dir / "app";
  // Cut off after the first field, so the text holds a name but is not valid JSON.
  const std::string broken = "{\"app_name\": \"Mine\", ";
  dir.write("app/marquelind.json", broken);
  dir.write("app/Dioxus.toml", "[application]\nname = \"mine\"\n");
  auto state = load_and_sync_project(folder);
  ASSERT_FALSE(state.ok());
  // rfind with position 0 can match only at the very start, so this tests for a prefix. The
  // parser's own message follows the bracket and is left out of the comparison.
  EXPECT_EQ(state.error().rfind((folder / "marquelind.json").string() +
                                    " is not a readable project file (",
                                0),
            0u)
      << state.error();
  EXPECT_NE(state.error().find("; nothing was changed"), std::string::npos);
  EXPECT_EQ(test::slurp(folder / "marquelind.json"), broken);
  // Counts the entries of the folder: the two files written above and nothing more, so no backup
  // or temporary file was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(StoreLanguageArgs, ParseTable) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // The full list in code order, written out here, so adding or renaming a language means changing
  // this text as well.
  const std::string all =
      "ar-SA (Arabic), en-US (English), fr-FR (French), hi (Hindi), id (Indonesian), "
      "ms (Malay), sq (Albanian), tr (Turkish), ur (Urdu), zh-Hans (Chinese (Simplified))";
  // Codes match whatever their case and outer spaces, and come back in the listed spelling. The
  // whole code must match, so "fr-FRx" fails. The error quotes the text untrimmed, which is why "
  // xx " leaves two spaces after "language".
  for (const Case& c : {Case{" fr-fr ", "fr-FR"}, Case{"EN-us", "en-US"}, Case{"ZH-HANS", "zh-Hans"},
                        Case{"hi", "hi"}, Case{"de", "no language de; Marquelind has " + all},
                        Case{" xx ", "no language  xx ; Marquelind has " + all},
                        Case{"", "no language ; Marquelind has " + all},
                        Case{"fr-FRx", "no language fr-FRx; Marquelind has " + all}}) {
    auto r = parse_store_language(c.text);
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.text;
  }
}

TEST(ToolResultParts, LogTailKeepsTheLastSixtyLines) {
  std::vector<std::string> lines;
  // One line more than the limit, so exactly the first line is dropped; the shorter list below
  // comes back unchanged.
  for (int i = 1; i <= 61; ++i) lines.push_back("line " + std::to_string(i));
  const auto tail = log_tail(lines);
  ASSERT_EQ(tail.size(), 60u);
  EXPECT_EQ(tail.front(), "line 2");
  EXPECT_EQ(tail.back(), "line 61");
  const std::vector<std::string> three{"a", "b", "c"};
  EXPECT_EQ(log_tail(three), three);
}

TEST(ToolResultParts, MemoryJobLogIsSharedByItsHandles) {
  const JobLog log = memory_job_log();
  // Copying the handle does not copy the lines: what is appended through one is read through the
  // other. Of 70 steps the last 60 remain, so the tail starts at step 11. A new log starts empty,
  // so the lines are not shared by all logs.
  const JobLog reader = log;
  for (int i = 1; i <= 70; ++i) append_job_log(log, "step " + std::to_string(i));
  const auto tail = log_tail(reader.lines());
  ASSERT_EQ(tail.size(), 60u);
  EXPECT_EQ(tail.front(), "step 11");
  EXPECT_TRUE(memory_job_log().lines().empty());
}

TEST(ToolResultParts, BuildOutputJsonWordsTheAge) {
  const std::int64_t now = 1'750'000'000;
  // Holds the program's clock at a set time, so the worded age does not depend on when the test
  // runs.
  ScopedClock clock(now);
  // 7200 seconds before that time is the "2 h ago" expected below. The conversion is needed
  // because file times use a clock of their own.
  const auto modified = std::chrono::file_clock::from_sys(
      std::chrono::system_clock::time_point(std::chrono::seconds(now - 7200)));
  const ListedFile file{"/apps/demo/app.aab", modified, 10};
  EXPECT_EQ(build_output_json(file).dump(), R"({"made":"2 h ago","path":"/apps/demo/app.aab"})");
}

}  // namespace
}  // namespace mq
