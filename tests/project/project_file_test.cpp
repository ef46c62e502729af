/*
 * Checks loading, saving and migrating the project record, kept as JSON in the project folder.
 * load_project_state gives a new record when the file is missing or unusable, while
 * load_readable_project_state gives the reason for an unusable one. A save over an unusable file
 * first sets the old text aside. Loads and saves also remember the file's modification time, which
 * state_changed_externally compares with the time on disk, so the order of calls matters in the
 * tests that use it.
 */
#include "src/project/project_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

ProjectState load_from(const TempDir& dir, std::string_view text) {
  dir.write("marquelind.json", text);
  return load_project_state(dir.path());
}

// With neither file there, the current name is chosen; with only framequill.json, that one is read
// and saved in place; with both, marquelind.json wins.
TEST(ProjectFile, LegacyNameIsUsedOnlyWhenAlone) {
  TempDir dir;
  EXPECT_EQ(project_state_path(dir.path()), dir / "marquelind.json");
  dir.write("framequill.json", R"({"app_name": "legacy"})");
  EXPECT_EQ(project_state_path(dir.path()), dir / "framequill.json");
  ProjectState s = load_project_state(dir.path());
  EXPECT_EQ(s.app_name, "legacy");
  s.app_name = "renamed";
  ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  // A save that created the current name here would leave two records, and the legacy one would no
  // longer be read.
  EXPECT_FALSE(fs::exists(dir / "marquelind.json"));
  EXPECT_NE(slurp(dir / "framequill.json").find("renamed"), std::string::npos);

  dir.write("marquelind.json", R"({"app_name": "current"})");
  EXPECT_EQ(project_state_path(dir.path()), dir / "marquelind.json");
  EXPECT_EQ(load_project_state(dir.path()).app_name, "current");
}

TEST(ProjectFile, MissingFileGivesNewRecordAndCreatesNothing) {
  TempDir dir;
  ProjectState s = load_project_state(dir.path());
  // The expected value is the default record after migration, because a load returns a migrated
  // record even when there is no file.
  EXPECT_EQ(s, [] {
    ProjectState d = default_project_state();
    migrate_project_state(d);
    return d;
  }());
  EXPECT_FALSE(fs::exists(dir / "marquelind.json"));
  ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  EXPECT_TRUE(fs::exists(dir / "marquelind.json"));
}

TEST(ProjectFile, UnreadableFileLoadsAsNewRecordAndIsNotTouched) {
  TempDir dir;
  // The second text is well-formed JSON that does not fit the record, and the third is not UTF-8.
  // One bad part makes the whole file unreadable; nothing is loaded in part.
  for (std::string_view bad :
       {std::string_view("{not json"),
        std::string_view(R"({"releases": [{"at": "a", "platform": "ios", "version": "1", "build": 1}]})"),
        std::string_view("\xFF\xFE")}) {
    dir.write("marquelind.json", bad);
    testing::internal::CaptureStderr();
    ProjectState s = load_project_state(dir.path());
    // The load is silent. The warning comes from the save that sets the file aside.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.primary_color, "#3B82F6");
    EXPECT_EQ(slurp(dir / "marquelind.json"), bad);
    EXPECT_TRUE(project_file_unreadable(dir.path()));
  }
}

// The loader for callers that must not go on with the defaults: why a file that is
// there cannot be used, or the record load_project_state gives.
TEST(ProjectFile, ReadableLoadNamesWhyAFileCannotBeUsed) {
  TempDir dir;
  struct Case {
    std::optional<std::string_view> file;  // nothing: no project file
    std::optional<std::string> error;  // owned: some rows are computed
  };
  // The last row takes its reason from the parser itself, so it stays right when the parser's
  // wording changes.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"app_name": "Tide"})", std::nullopt},
      {"\xFF\xFE", "it cannot be read as UTF-8 text"},
      {"{not json", project_state_from_json("{not json").error()},
  };
  for (const Case& c : cases) {
    // The rows share one folder, so the file of the row before must go; a row without a file has
    // to find none wherever it stands in the table.
    fs::remove(dir / "marquelind.json");
    if (c.file) dir.write("marquelind.json", *c.file);
    auto got = load_readable_project_state(dir.path());
    if (c.error) {
      // A row with an error must also have a file, since c.file is dereferenced here without a
      // check.
      ASSERT_FALSE(got.ok()) << *c.file;
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_EQ(slurp(dir / "marquelind.json"), *c.file);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_TRUE(*got == load_project_state(dir.path())) << c.file.value_or("(no file)");
    }
  }
}

TEST(ProjectFile, UnreadableFileSurvivesALoadFollowedByASave) {
  TempDir dir;
  dir.write("marquelind.json", "{\"app_name\": \"mine\", oops");
  // The fixed clock makes the name of the kept file predictable: 2026-12-21 10:11:12 becomes the
  // suffix 20261221-101112.
  ScopedClock clock(unix_from_civil({{2026, 12, 21}, 10, 11, 12}));
  ProjectState s = load_project_state(dir.path());
  s.app_name = "new";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  // The old bytes are kept exactly as they were, so the user's text can still be repaired by hand.
  EXPECT_EQ(slurp(dir / "marquelind.json.unreadable-20261221-101112"),
            "{\"app_name\": \"mine\", oops");
  EXPECT_NE(err.find("[Marquelind] \u26A0\uFE0F  "), std::string::npos);
  EXPECT_EQ(load_project_state(dir.path()).app_name, "new");
  // A second save over a good file keeps nothing aside; there are only the two
  // files (the lock is kept outside the project).
  ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"marquelind.json", "marquelind.json.unreadable-20261221-101112"}));
}

TEST(ProjectFile, SaveFailurePrintsTheWarningAndReturnsIt) {
  TempDir dir;
  fs::create_directories(dir / "marquelind.json");  // a folder where the file should be
  testing::internal::CaptureStderr();
  const Status s = save_project_state(dir.path(), default_project_state());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string path = (dir / "marquelind.json").string();
  // The user sees the message with the program's prefix and a line break; the caller gets the same
  // text without either.
  EXPECT_EQ(err, "[Marquelind] \u26A0\uFE0F  Failed to save project state to " + path +
                     ": Is a directory\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Failed to save project state to " + path + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / "marquelind.json"));
  // The failed save still remembers the time, so it does not look like an outside change.
  EXPECT_FALSE(state_changed_externally(dir.path()));
}

TEST(ProjectFile, SerializeFailureWritesNothing) {
  TempDir dir;
  ProjectState s = default_project_state();
  // The byte C3 opens a two-byte UTF-8 sequence and nothing follows it, so the path cannot be
  // written as JSON text.
  s.logo_path = "/x/\xC3";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_project_state(dir.path(), s).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Marquelind] \u26A0\uFE0F  Failed to serialize project state: path contains invalid "
            "UTF-8 characters\n");
  // A record that cannot be serialized must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(dir / "marquelind.json"));
}

// Each row is written to the same file, loaded and checked for what migration filled in. The
// checks are plain function pointers, so their lambdas cannot capture anything.
TEST(ProjectFile, MigrationTable) {
  TempDir dir;
  struct Case {
    std::string_view json;
    void (*check)(const ProjectState&);
  };
  const Case cases[] = {
      {R"({"locales": ["de-DE"]})",
       [](const ProjectState& s) {
         // The list lacks en-US, so it is put in front of de-DE.
         EXPECT_EQ(s.locales, (std::vector<std::string>{"en-US", "de-DE"}));
         EXPECT_EQ(s.locale, "en-US");
       }},
      {R"({"locales": ["de-DE", "en-US"], "locale": "en-US"})",
       [](const ProjectState& s) {
         // The list already has en-US, so its order stays. The locale becomes the first entry,
         // de-DE, although the file names en-US.
         EXPECT_EQ(s.locales, (std::vector<std::string>{"de-DE", "en-US"}));
         EXPECT_EQ(s.locale, "de-DE");
         // The language gets its source and caption entries even though the file has neither.
         EXPECT_TRUE(s.locale_sources.count("de-DE"));
         EXPECT_TRUE(s.locale_texts.count("de-DE"));
       }},
      {R"({"locales": []})",
       [](const ProjectState& s) { EXPECT_EQ(s.locales, std::vector<std::string>{"en-US"}); }},
      {R"({"ios_targets": [false], "android_targets": [], "desktop_targets": [false, false, false, false, false]})",
       [](const ProjectState& s) {
         // Target lists are brought to a fixed length: the one iOS value is kept and three true
         // values are added, the empty Android list becomes two true values, and five desktop
         // values are cut to three.
         EXPECT_EQ(s.ios_targets, (std::vector<bool>{false, true, true, true}));
         EXPECT_EQ(s.android_targets, (std::vector<bool>{true, true}));
         EXPECT_EQ(s.desktop_targets, (std::vector<bool>{false, false, false}));
       }},
      {R"({"bundle_id": "legacy", "android_bundle_id": "own"})",
       [](const ProjectState& s) {
         // The shared bundle_id fills only the id the file does not give; Android's own value is
         // kept.
         EXPECT_EQ(s.ios_bundle_id, "legacy");
         EXPECT_EQ(s.android_bundle_id, "own");
       }},
      {R"({"locale_sources": {"en-US": ["a", "b", "c"]}, "locale_texts": {"en-US": [["t", "s"]]}})",
       [](const ProjectState& s) {
         // Three sources with one caption pair: two empty pairs are added, so that each source has
         // a pair at its own index.
         EXPECT_EQ(s.locale_texts.at("en-US"),
                   (std::vector<CaptionPair>{{"t", "s"}, {"", ""}, {"", ""}}));
       }},
      {R"({"locale_texts": {"en-US": [["a", "b"], ["c", "d"]]}})",
       [](const ProjectState& s) { EXPECT_EQ(s.locale_texts.at("en-US").size(), 2u); }},
      {R"({"locale_texts": {"en-US": []}, "manual_texts": [["a", "b"], ["c", "d"]]})",
       [](const ProjectState& s) {
         // An empty caption list is filled from manual_texts, which keeps its own copy.
         EXPECT_EQ(s.locale_texts.at("en-US"), (std::vector<CaptionPair>{{"a", "b"}, {"c", "d"}}));
         EXPECT_EQ(s.manual_texts.size(), 2u);
       }},
  };
  for (const Case& c : cases) {
    const ProjectState s = load_from(dir, c.json);
    c.check(s);
    EXPECT_EQ(slurp(dir / "marquelind.json"), c.json) << "only legacy screenshots cause a save";
  }
}

TEST(ProjectFile, LegacyScreenshotsMoveAndAreSavedAtOnce) {
  TempDir dir;
  const ProjectState s = load_from(dir, R"({"source_paths": ["/a.png", "/b.png", "//a.png"]})");
  // //a.png names the same file as /a.png, so three paths become two, and the captions are padded
  // to two pairs.
  EXPECT_EQ(s.locale_sources.at("en-US"), (std::vector<std::string>{"/a.png", "/b.png"}));
  EXPECT_TRUE(s.source_paths.empty());
  EXPECT_EQ(s.locale_texts.at("en-US").size(), 2u);
  // The text on disk is parsed directly because load_project_state would migrate it again and so
  // hide a save that had not happened.
  auto on_disk = project_state_from_json(slurp(dir / "marquelind.json"));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_TRUE(on_disk->source_paths.empty());
  EXPECT_EQ(on_disk->locale_sources.at("en-US").size(), 2u);
}

TEST(ProjectFile, ExternalChangeSequence) {
  TempDir dir;
  const fs::path file = dir / "marquelind.json";
  // One hour back makes sure that the time set below differs from the one the save left.
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  EXPECT_FALSE(state_changed_externally(dir.path())) << "first sight counts as unchanged";
  EXPECT_FALSE(state_changed_externally(dir.path()));
  ASSERT_TRUE(save_project_state(dir.path(), default_project_state()).ok());
  EXPECT_FALSE(state_changed_externally(dir.path())) << "own save";
  fs::last_write_time(file, t0);  // another process rewrote it
  // The trailing separator is another spelling of the folder, and it must find the same remembered
  // time.
  EXPECT_TRUE(state_changed_externally(dir / ""));
  // Asking also remembers the time it saw, so one change is reported once.
  EXPECT_FALSE(state_changed_externally(dir.path()));
  fs::last_write_time(file, t0 + std::chrono::nanoseconds(1));
  // The file moved by a single nanosecond; comparing rounded times would miss it.
  EXPECT_TRUE(state_changed_externally(dir.path())) << "times compare exactly";
  (void)load_project_state(dir.path());
  EXPECT_FALSE(state_changed_externally(dir.path())) << "own load";
  fs::remove(file);
  EXPECT_TRUE(state_changed_externally(dir.path())) << "deleted";
  EXPECT_FALSE(state_changed_externally(dir.path()));
}

TEST(ProjectFile, ReaderPollingDuringSavesNeverSeesPartialFile) {
  TempDir dir;
  ProjectState s = default_project_state();
  // The long history makes the file large, so a save that wrote it in place would give the reader
  // more chance to catch it half written.
  for (int i = 0; i < 300; ++i) s.theme_history.push_back("prompt number " + std::to_string(i));
  ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = slurp(dir / "marquelind.json");
      // A text cut short is no longer valid JSON, so a failed parse stands for a partial file.
      if (!project_state_from_json(text).ok()) ++partial;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // The length changes with each save: 0, 37, 74 and so on up to 4995 at i = 135, then 32 at i =
    // 136. Shorter files therefore replace longer ones too.
    s.app_name = std::string(static_cast<std::size_t>(i * 37 % 5000), 'x');
    ASSERT_TRUE(save_project_state(dir.path(), s).ok());
  }
  done = true;
  reader.join();
  EXPECT_EQ(partial.load(), 0);
}

TEST(ProjectFile, PerLanguageAccessors) {
  ProjectState s;
  s.locale_sources["de"] = {"a"};
  EXPECT_EQ(locale_sources_for(s, "de"), std::vector<std::string>{"a"});
  // Reading a language without an entry gives an empty list, so callers need not check for it
  // first.
  EXPECT_TRUE(locale_sources_for(s, "fr").empty());
  EXPECT_TRUE(locale_texts_for(s, "fr").empty());
  locale_texts_entry(s, "fr", 2);
  EXPECT_EQ(locale_texts_for(s, "fr").size(), 2u);
  // The count is a minimum: 2 made two pairs above, and 1 takes none away.
  locale_texts_entry(s, "fr", 1);
  EXPECT_EQ(locale_texts_for(s, "fr").size(), 2u);
}

}  // namespace
}  // namespace mq
