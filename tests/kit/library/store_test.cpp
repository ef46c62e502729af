/*
 * Exercises the on-disk store of library items, where each item is one JSON file named by a hash
 * of its id. Tests seed the fixture's folder with write_item, which keeps the updated stamp it is
 * given, or with raw text, then call record_item and compare the returned item with what load_item
 * or list_items reads back. find_item and calendar_items take no folder, yet must see the same
 * items. A stamp that stays at its seeded number shows that nothing was written; one equal to kNow
 * shows that record_item wrote.
 */
#include "desktop-kit/src/library/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/library/library_fixture.h"
#include "src/core/environment.h"
#include "src/core/files.h"

namespace kit {
namespace {

using test::kNow;
using test::LibraryFixture;
using test::make_item;

std::vector<std::string> ids_of(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const Item& item : items) ids.push_back(item.id);
  return ids;
}

TEST(LibraryStore, FileNamesAreFnv1aOfTheId) {
  // A name is the 64-bit hash as sixteen lowercase hex digits. The values are pinned because items
  // are looked up by this name: with another hash, files already saved would no longer be found by
  // their id.
  EXPECT_EQ(item_file_name("abc"), "e71fa2190541574b.json");
  EXPECT_EQ(item_file_name("a"), "af63dc4c8601ec8c.json");
  EXPECT_EQ(item_file_name(""), "cbf29ce484222325.json");
}

TEST(LibraryStore, FolderComesFromTheVariableElseTheConfigFolder) {
  mq::test::TempDir dir;
  {
    // The inner block ends this override before the second half sets up the fallback.
    mq::test::ScopedEnv env("ORTAVELA_LIBRARY", (dir / "lib").string());
    EXPECT_EQ(library_dir(), dir / "lib");
  }
  // A value inherited from the surrounding environment would win over XDG_CONFIG_HOME, so the
  // variable has to be gone here.
  mq::test::ScopedEnv unset("ORTAVELA_LIBRARY", std::nullopt);
  mq::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
  EXPECT_EQ(library_dir(), dir / "cfg" / "ortavela" / "library");
  // Asking for the path creates nothing; the folder appears with the first change.
  EXPECT_FALSE(std::filesystem::exists(dir / "cfg"));
}

TEST(LibraryStore, MissingFolderReadsEmptyAndTheFirstChangeMakesIt) {
  LibraryFixture f;
  EXPECT_TRUE(list_items(f.folder).empty());
  EXPECT_TRUE(calendar_items().empty());
  EXPECT_FALSE(find_item("abc"));
  EXPECT_FALSE(std::filesystem::exists(f.folder));
  ASSERT_TRUE(record_item(f.folder, make_item("abc")).ok());
  EXPECT_TRUE(std::filesystem::exists(f.folder / "e71fa2190541574b.json"));
  ASSERT_TRUE(find_item("abc"));
  EXPECT_EQ(find_item("abc")->updated, static_cast<std::uint64_t>(kNow));
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(LibraryStore, ListingsSkipWhatIsNoItemFile) {
  LibraryFixture f;
  const Item good = make_item("abc");
  ASSERT_TRUE(write_item(f.folder, good).ok());
  const std::string text = item_file_text(make_item("other"));
  // Every file gets valid item text, so only its name can be the reason to skip it: the extension
  // is compared with its case, and std::filesystem sees ".json" as a stem without an extension.
  for (const char* name : {"x.JSON", "x.json.tmp", "e71fa2190541574b.4242.tmp", ".json"}) {
    f.dir.write(std::filesystem::path("library") / name, text);
  }
  // Here the name is fine and the content is at fault: the date key is absent. An empty date, by
  // contrast, is accepted.
  f.dir.write("library/missing-date.json", R"({"id":"m","app":"a","kind":"video","title":"t",)"
                                           R"("status":"ready"})");
  f.dir.write("library/broken.json", "{");
  // A folder with a matching name must be passed over as well.
  std::filesystem::create_directory(f.folder / "folder.json");
  EXPECT_EQ(ids_of(list_items(f.folder)), std::vector<std::string>{"abc"});
}

TEST(LibraryStore, ListsNewestFirst) {
  LibraryFixture f;
  Item older = make_item("older", ItemKind::Video, ItemStatus::Ready, "2026-11-04");
  older.updated = 100;
  Item newer = make_item("newer", ItemKind::Video, ItemStatus::Ready, "2026-11-04");
  newer.updated = 200;
  const Item timed = make_item("timed", ItemKind::Video, ItemStatus::Ready, "2026-11-04T09:00");
  const Item next_day = make_item("next", ItemKind::Video, ItemStatus::Ready, "2026-11-05");
  const Item day_before = make_item("before", ItemKind::Video, ItemStatus::Ready, "2026-11-03");
  // Written in mixed order, so the expected order has to come from sorting.
  for (const Item& item : {older, day_before, newer, timed, next_day}) {
    ASSERT_TRUE(write_item(f.folder, item).ok());
  }
  // Later dates come first, and a timed entry ranks above the bare date of the same day. Equal
  // dates fall back to updated, so 200 precedes 100.
  EXPECT_EQ(ids_of(list_items(f.folder)),
            (std::vector<std::string>{"next", "timed", "newer", "older", "before"}));
}

// The stored item of the merge cases: a video made ready by hand while its app last
// reported "recording".
Item stored_by_hand() {
  Item s = make_item("take", ItemKind::Video, ItemStatus::Ready, "2026-11-01");
  s.manual = true;
  // The last status the app reported is kept apart from the shown one. record_item compares a new
  // report with this field to tell a repeat from news.
  s.auto_status = ItemStatus::Recording;
  s.updated = 500;
  s.tags = {"old", "shared"};
  // Both links have the same app and differ in target, which lets the merge test show that a
  // reported link replaces the one with its target.
  s.links = {Link{"senmora", "Old draft", "t1"}, Link{"senmora", "Same target", "t2"}};
  s.notes = "stored notes";
  s.url = "https://example.invalid/s";
  return s;
}

TEST(LibraryStore, RecordMergesTheStatus) {
  struct Case {
    std::string_view name;
    ItemKind kind;
    ItemStatus reported;
    ItemStatus status;  // what stands after the report
    bool manual;
    std::string_view date;
    bool written;
  };
  // For video, audio and image the stages count as ordered, with Polishing before Ready before
  // Queued. Polishing reported against a stored Ready leaves status and date alone but is saved as
  // auto_status, so updated becomes kNow. Queued is past Ready: it takes over status and date and
  // clears manual.
  const Case cases[] = {
      {"a repeat of the last report keeps the hand-set status", ItemKind::Video,
       ItemStatus::Recording, ItemStatus::Ready, true, "2026-11-01", false},
      {"a stage not past the stored one keeps it, auto moves on", ItemKind::Video,
       ItemStatus::Polishing, ItemStatus::Ready, true, "2026-11-01", true},
      {"the stored stage itself keeps it", ItemKind::Image, ItemStatus::Ready, ItemStatus::Ready,
       true, "2026-11-01", true},
      {"a later stage replaces it", ItemKind::Audio, ItemStatus::Queued, ItemStatus::Queued, false,
       "2026-11-09", true},
      {"a post's status is always its app's", ItemKind::Social, ItemStatus::Ready,
       ItemStatus::Ready, false, "2026-11-09", true},
      {"a blog post may move back", ItemKind::Blog, ItemStatus::Planned, ItemStatus::Planned,
       false, "2026-11-09", true},
  };
  for (const Case& c : cases) {
    LibraryFixture f;
    Item stored = stored_by_hand();
    stored.kind = c.kind;
    // Starting at Queued makes the reports of Ready and Planned steps back, which these two kinds
    // accept.
    if (c.kind == ItemKind::Social || c.kind == ItemKind::Blog) stored.status = ItemStatus::Queued;
    ASSERT_TRUE(write_item(f.folder, stored).ok());

    // The report repeats what the app reported before, apart from the status.
    Item report = stored;
    report.status = c.reported;
    report.manual = false;
    // Cleared so that record_item has to derive auto_status from the reported status.
    report.auto_status.reset();
    // Differs from the stored 2026-11-01, so the date in the result tells which side won. A
    // repeated report loses even this new date.
    report.date = "2026-11-09";
    report.updated = 0;
    auto got = record_item(f.folder, report);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(got->status, c.status) << c.name;
    EXPECT_EQ(got->manual, c.manual) << c.name;
    EXPECT_EQ(got->date, c.date) << c.name;
    EXPECT_EQ(got->auto_status, c.reported) << c.name;
    EXPECT_EQ(got->updated, c.written ? static_cast<std::uint64_t>(kNow) : 500u) << c.name;
    // The returned item must equal the file in the unwritten case too.
    EXPECT_EQ(*load_item(f.folder, "take"), *got) << c.name;
  }
}

TEST(LibraryStore, RecordKeepsStoredTagsLinksNotesAndUrl) {
  LibraryFixture f;
  ASSERT_TRUE(write_item(f.folder, stored_by_hand()).ok());
  // Recording equals the stored auto_status, so the status counts as a repeat while the other
  // fields are still merged.
  Item report = make_item("take", ItemKind::Video, ItemStatus::Recording, "2026-11-09");
  report.title = "Renamed";
  report.tags = {"new", "shared"};
  report.links = {Link{"senmora", "New label", "t2"}};
  auto got = record_item(f.folder, report);
  ASSERT_TRUE(got.ok()) << got.error();
  // Reported tags come first in their own order, then the stored ones not among them: new, shared,
  // then old.
  EXPECT_EQ(got->tags, (std::vector<std::string>{"new", "shared", "old"}));
  ASSERT_EQ(got->links.size(), 2u);
  EXPECT_EQ(got->links[0].label, "New label");
  EXPECT_EQ(got->links[1].target, "t1");
  EXPECT_EQ(got->notes, "stored notes");
  // Empty notes and url in a report do not erase the stored ones; the second report below shows
  // that filled ones replace them.
  EXPECT_EQ(got->url, stored_by_hand().url);
  EXPECT_EQ(got->title, "Renamed");

  Item own = report;
  own.notes = "mine";
  own.url = "https://example.invalid/mine";
  got = record_item(f.folder, own);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->notes, "mine");
  EXPECT_EQ(got->url, own.url);
}

TEST(LibraryStore, AnEqualReportWritesNothing) {
  LibraryFixture f;
  Item stored = make_item("same");
  // Without this the report would be news to auto_status and cause a write, even with the status
  // unchanged.
  stored.auto_status = stored.status;
  stored.updated = 42;
  ASSERT_TRUE(write_item(f.folder, stored).ok());
  const auto path = f.folder / item_file_name("same");
  const std::string before = mq::test::slurp(path);
  // Rewriting the same bytes would pass the content check, so the modification time is compared
  // too.
  const auto mtime = std::filesystem::last_write_time(path);
  auto got = record_item(f.folder, make_item("same"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->updated, 42u);
  EXPECT_EQ(mq::test::slurp(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), mtime);
}

TEST(LibraryStore, InvalidFileIsReplacedByTheReport) {
  LibraryFixture f;
  // The broken file sits under the very name record_item looks up, so it has to be treated as
  // absent instead of failing the report.
  f.dir.write(std::filesystem::path("library") / item_file_name("bad"), "{not json");
  EXPECT_FALSE(load_item(f.folder, "bad").ok());
  auto got = record_item(f.folder, make_item("bad"));
  ASSERT_TRUE(got.ok());
  auto back = load_item(f.folder, "bad");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, *got);
}

TEST(LibraryStore, WriteFailureNamesTheStepAndLeavesTheOldFile) {
  LibraryFixture f;
  ASSERT_TRUE(write_item(f.folder, make_item("abc")).ok());
  const auto path = f.folder / item_file_name("abc");
  const std::string before = mq::test::slurp(path);
  // The temporary file's name is taken by a folder, so the write cannot start.
  std::filesystem::create_directory(f.folder / ("e71fa2190541574b." + std::to_string(getpid()) +
                                                ".tmp"));
  Item changed = make_item("abc");
  changed.title = "changed";
  const Status st = write_item(f.folder, changed);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(st.error().empty());
  // New content goes to the temporary file first, so a failure there leaves the item file's bytes
  // as they were.
  EXPECT_EQ(mq::test::slurp(path), before);
}

TEST(LibraryStore, LeftoverTemporaryFileIsReplacedNotWrittenThrough) {
  LibraryFixture f;
  const auto outside = f.dir.write("outside.txt", "keep me");
  std::filesystem::create_directories(f.folder);
  // Opening this name for plain writing would follow the link and overwrite outside.txt. The
  // leftover must be removed first, and the count below shows that the link is gone too.
  std::filesystem::create_symlink(
      outside, f.folder / ("e71fa2190541574b." + std::to_string(getpid()) + ".tmp"));
  ASSERT_TRUE(write_item(f.folder, make_item("abc")).ok());
  EXPECT_EQ(mq::test::slurp(outside), "keep me");
  EXPECT_EQ(load_item(f.folder, "abc")->id, "abc");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.folder),
                          std::filesystem::directory_iterator()),
            1);
}

// Sets TZ (a POSIX rule, so no time zone files are needed) and makes the C
// library read it; the old zone is put back afterwards.
class ScopedZone {
 public:
  // The old value is read in the initializer, before setenv replaces it.
  explicit ScopedZone(const char* zone) : old_(mq::env_var("TZ")) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // An empty TZ is not the same as none, so a variable that was unset is removed again.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(LibraryStore, TodayIsLocalTime) {
  struct Case {
    const char* zone;
    unsigned utc_hour;
    std::string_view today;
  };
  // POSIX offsets count westward, so the signs look reversed. KIT-14 is 14 hours ahead: 12:00 UTC
  // is 02:00 on the 5th. BAK+12 is 12 hours behind: 06:00 UTC is 18:00 on the 3rd.
  for (const Case& c : {Case{"UTC0", 12, "2026-11-04"}, Case{"KIT-14", 12, "2026-11-05"},
                        Case{"BAK+12", 6, "2026-11-03"}}) {
    ScopedZone zone(c.zone);
    mq::ScopedClock clock(mq::unix_from_civil({{2026, 11, 4}, c.utc_hour, 0, 0}));
    EXPECT_EQ(today_text(), c.today) << c.zone;
  }
}

}  // namespace
}  // namespace kit
