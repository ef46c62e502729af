/*
 * Runs the library's operations against real item files in a temporary folder: planning an idea,
 * handing it to the finished item, setting status, tags and notes, and adding media files.
 * LibraryFixture points ORTAVELA_LIBRARY at that folder and stops the clock, so it must exist
 * before the first operation, and ids and dates built from the time can be predicted. Results are
 * checked twice where it matters, as the value returned and as what find_item or list_items reads
 * back. Search, slugs, tag cleaning and path comparison are tested without a library folder.
 */
#include "desktop-kit/src/library/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/library/library_fixture.h"

namespace kit {
namespace {

using test::kNow;
using test::LibraryFixture;
using test::make_item;

TEST(LibraryOperations, SearchTable) {
  Item blog = make_item("blog", ItemKind::Blog, ItemStatus::Ready);
  blog.title = "Launch notes";
  Item social = make_item("social", ItemKind::Social, ItemStatus::Ready);
  social.title = "Teaser";
  Item social_blog = social;
  social_blog.tags = {"blogging"};
  Item titled = make_item("titled", ItemKind::Video, ItemStatus::Ready);
  titled.title = "A post about the blog";
  Item video = make_item("video", ItemKind::Video, ItemStatus::Polishing);
  video.title = "Intro";
  video.network = "YouTube";
  video.files = {File{"/v/intro-final.mp4", FileRole::Video}};
  struct Case {
    std::string_view query;
    const Item* item;
    bool matches;
  };
  // Each word of the query must be found somewhere in the item, in any order, any letter case and
  // also inside a longer word. "Blog POST" finds `blog` by its kind, "Blog post", though its title
  // has neither word; `social` has "post" in its kind but no "blog" until the tag "blogging"
  // supplies it. A query with no words matches, and the wide and no-break spaces around "teaser"
  // count as spaces.
  const Case cases[] = {
      {"Blog POST", &blog, true},
      {"Blog POST", &social, false},
      {"Blog POST", &social_blog, true},
      {"Blog POST", &titled, true},
      {"youtube intro", &video, true},
      {"final video", &video, true},
      {"video final", &video, true},
      {"final audio", &video, false},
      {"   ", &social, true},
      {"", &video, true},
      {"lish", &video, true},  // inside "Polishing"
      {"\u3000teaser\u00a0", &social, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(item_matches(*c.item, c.query), c.matches) << c.query << " / " << c.item->id;
  }
}

TEST(LibraryOperations, SlugTable) {
  struct Case {
    std::string_view title;
    std::string_view slug;
  };
  // Letters and digits of any script are kept, in lower case, and every other character becomes
  // one hyphen. Runs are not merged and ends are not trimmed: the colon and the space in "Q&A:
  // take 2" give two hyphens, and " x " gives "-x-".
  for (const Case& c :
       {Case{"Q&A: take 2", "q-a--take-2"}, Case{"Demo of the app", "demo-of-the-app"},
        Case{"Élan Café", "élan-café"}, Case{"Take ٣", "take-٣"}, Case{" x ", "-x-"}}) {
    EXPECT_EQ(plan_slug(c.title), c.slug) << c.title;
  }
}

TEST(LibraryOperations, PlanRecordsAnIdea) {
  LibraryFixture f;
  // The date and the notes come back trimmed, while the tags are kept just as given, the empty one
  // included; compare set_item_tags, which cleans them.
  auto idea =
      plan_item(ItemKind::Blog, "Demo of the app", " 2026-11-04T09:00 ", " Outline ", {" a ", ""});
  ASSERT_TRUE(idea.ok()) << idea.error();
  // The id is built from the stopped clock and the title's slug, here
  // `plan:1793000000-demo-of-the-app`.
  EXPECT_EQ(idea->id, "plan:" + std::to_string(kNow) + "-demo-of-the-app");
  EXPECT_EQ(idea->app, "library");
  EXPECT_EQ(idea->title, "Demo of the app");
  EXPECT_EQ(idea->status, ItemStatus::Planned);
  EXPECT_EQ(idea->auto_status, ItemStatus::Planned);
  EXPECT_EQ(idea->date, "2026-11-04T09:00");
  EXPECT_EQ(idea->notes, "Outline");
  EXPECT_EQ(idea->tags, (std::vector<std::string>{" a ", ""}));
  EXPECT_EQ(idea->updated, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(*find_item(idea->id), *idea);
}

// All three would get the same id, as the clock does not move between the calls. A number from 2
// up is added instead of writing over the earlier idea.
TEST(LibraryOperations, SameTitleInOneSecondMakesSeparateIdeas) {
  LibraryFixture f;
  auto first = plan_item(ItemKind::Video, "Demo", "2026-11-04", "first", {"x"});
  auto second = plan_item(ItemKind::Video, "Demo", "2026-11-05", "second", {});
  auto third = plan_item(ItemKind::Video, "Demo", "2026-11-06", "", {});
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  const std::string base = "plan:" + std::to_string(kNow) + "-demo";
  EXPECT_EQ(first->id, base);
  EXPECT_EQ(second->id, base + "-2");
  EXPECT_EQ(third->id, base + "-3");
  EXPECT_EQ(find_item(first->id)->notes, "first");
  EXPECT_EQ(find_item(second->id)->tags, std::vector<std::string>{});
  EXPECT_EQ(list_items(f.folder).size(), 3u);
}

TEST(LibraryOperations, FulfilHandsTheIdeaToTheItem) {
  LibraryFixture f;
  auto idea = plan_item(ItemKind::Video, "Intro", "2026-11-04", "Outline", {"launch", "shared"});
  ASSERT_TRUE(idea.ok());
  // plan_item takes no links, so the idea is written again under the same id with two of them.
  // "p2" is also the target of the take's own link.
  Item with_link = *idea;
  with_link.links = {Link{"senmora", "Post", "p1"}, Link{"senmora", "Dup", "p2"}};
  ASSERT_TRUE(write_item(f.folder, with_link).ok());
  Item take = make_item("take:1", ItemKind::Video, ItemStatus::Recording, "2026-11-02");
  take.notes = "Cut 3";
  take.tags = {"shared"};
  take.links = {Link{"lumvane", "Mine", "p2"}};
  ASSERT_TRUE(write_item(f.folder, take).ok());

  auto got = fulfil_plan_item(idea->id, "take:1");
  ASSERT_TRUE(got.ok()) << got.error();
  // The idea's notes go first, then a blank line, then the item's own.
  EXPECT_EQ(got->notes, "Outline\n\nCut 3");
  // The item's own tags keep their place and only those it lacks are added after them, so "shared"
  // appears once.
  EXPECT_EQ(got->tags, (std::vector<std::string>{"shared", "launch"}));
  // Links are matched by target: "Dup" points to p2, which the take already has, so it is dropped
  // although its app and label differ. "Mine" stays and the link to p1 follows, which makes two.
  ASSERT_EQ(got->links.size(), 2u);
  EXPECT_EQ(got->links[0].label, "Mine");
  EXPECT_EQ(got->links[1].target, "p1");
  // Status and date remain the take's; nothing of the idea's own schedule is carried over.
  EXPECT_EQ(got->status, ItemStatus::Recording);
  EXPECT_EQ(got->date, "2026-11-02");
  EXPECT_EQ(*find_item("take:1"), *got);
  EXPECT_FALSE(find_item(idea->id));
}

TEST(LibraryOperations, FulfilTakesNotesOnlyWhereTheyAre) {
  struct Case {
    std::string_view idea_notes, item_notes, result;
  };
  // The blank line belongs only between two texts, so when one side is empty the other must come
  // through without it.
  for (const Case& c :
       {Case{"Outline", "", "Outline"}, Case{"", "Cut 3", "Cut 3"}, Case{"", "", ""}}) {
    // A new fixture for each case gives each one its own library folder, so no earlier "take" is
    // left in it.
    LibraryFixture f;
    auto idea = plan_item(ItemKind::Video, "Intro", "2026-11-04", c.idea_notes, {});
    Item take = make_item("take");
    take.notes = c.item_notes;
    ASSERT_TRUE(idea.ok() && write_item(f.folder, take).ok());
    auto got = fulfil_plan_item(idea->id, "take");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->notes, c.result);
  }
}

// Each refusal is followed by a look at the idea, which must still be there: it may be removed
// only once its content has reached the other item.
TEST(LibraryOperations, FulfilRefusals) {
  LibraryFixture f;
  auto idea = plan_item(ItemKind::Video, "Intro", "2026-11-04", "", {});
  ASSERT_TRUE(idea.ok());
  ASSERT_TRUE(write_item(f.folder, make_item("take")).ok());

  auto same = fulfil_plan_item(idea->id, idea->id);
  EXPECT_EQ(same.error(), "plan and id are the same item: " + idea->id);
  EXPECT_TRUE(find_item(idea->id));

  auto missing_item = fulfil_plan_item(idea->id, "nothing");
  EXPECT_FALSE(missing_item.ok());
  EXPECT_TRUE(find_item(idea->id));

  // Comes last because it changes the idea. Once its status is no longer planned it cannot be
  // handed over, even though its id still begins with `plan:`.
  ASSERT_TRUE(set_item_status(idea->id, ItemStatus::Ready).ok());
  auto by_hand = fulfil_plan_item(idea->id, "take");
  EXPECT_EQ(by_hand.error(), idea->id + " isn't a planned idea");
  EXPECT_TRUE(find_item(idea->id));
}

TEST(LibraryOperations, HandSetStatusStaysUntilTheAppMovesPastIt) {
  LibraryFixture f;
  Item rec = make_item("rec:1", ItemKind::Audio, ItemStatus::Recording, "2026-10-01");
  ASSERT_TRUE(record_item(f.folder, rec).ok());
  // The app had reported Recording; the status set by hand goes on top of it. The item is marked
  // manual, its date moves to today, and `auto_status` still remembers what the app said.
  ASSERT_TRUE(set_item_status("rec:1", ItemStatus::Queued).ok());
  Item after = *find_item("rec:1");
  EXPECT_TRUE(after.manual);
  EXPECT_EQ(after.date, today_text());
  EXPECT_EQ(after.auto_status, ItemStatus::Recording);

  // Polishing is further than Recording but not past Queued, so the report is accepted without
  // changing the status.
  Item report = make_item("rec:1", ItemKind::Audio, ItemStatus::Polishing, "2026-10-30");
  auto got = record_item(f.folder, report);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->status, ItemStatus::Queued);
  EXPECT_TRUE(got->manual);
}

TEST(LibraryOperations, TagsAndNotesBySetters) {
  LibraryFixture f;
  Item item = make_item("i", ItemKind::Video, ItemStatus::Ready, "2026-11-01");
  ASSERT_TRUE(write_item(f.folder, item).ok());
  // Tags are trimmed and those left empty are dropped, but repeats stay: " a " and the later "a"
  // both remain, in order.
  EXPECT_EQ(clean_tags({" a ", "", "b", "a", "\t"}), (std::vector<std::string>{"a", "b", "a"}));
  ASSERT_TRUE(set_item_tags("i", {" a ", "", "b", "a"}).ok());
  ASSERT_TRUE(set_item_notes("i", "  keep\nthis  ").ok());
  Item got = *find_item("i");
  EXPECT_EQ(got.tags, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(got.notes, "keep\nthis");
  // Setting tags or notes must not count as a change of status, so the status, the date and the
  // manual mark are as they were.
  EXPECT_EQ(got.status, ItemStatus::Ready);
  EXPECT_EQ(got.date, "2026-11-01");
  EXPECT_FALSE(got.manual);
  ASSERT_TRUE(set_item_notes("i", "   ").ok());
  EXPECT_EQ(find_item("i")->notes, "");
  EXPECT_FALSE(set_item_tags("nothing", {}).ok());
}

TEST(LibraryOperations, NoLibraryFolder) {
  // All three variables are unset so that none of them can lead to a folder.
  mq::test::ScopedEnv lib("ORTAVELA_LIBRARY", std::nullopt);
  mq::test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  mq::test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(plan_item(ItemKind::Video, "t", "2026-11-04", "", {}).error(),
            "no settings folder on this computer");
  // Neither id exists, yet the missing folder is what gets reported. Changes fail with this
  // message, while the two lookups below simply find nothing.
  EXPECT_EQ(fulfil_plan_item("a", "b").error(), "no settings folder on this computer");
  EXPECT_EQ(set_item_status("a", ItemStatus::Ready).error(), "no settings folder on this computer");
  EXPECT_EQ(add_media_files({}).error(), "no settings folder on this computer");
  EXPECT_TRUE(calendar_items().empty());
  EXPECT_FALSE(find_item("a"));
}

TEST(LibraryOperations, AddMediaSkipsNonMediaAndKnownFiles) {
  LibraryFixture f;
  const auto clip = f.dir.write("media/intro.mp4", "x");
  const auto song = f.dir.write("media/song.MP3", "x");
  const auto text = f.dir.write("media/notes.txt", "x");
  // The first call makes the clip known, so that both spellings of its path in the second call
  // have to be recognised.
  auto first = add_media_files({clip.string()});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->size(), 1u);

  const std::string doubled = (f.dir.path() / "media//intro.mp4").string();
  const std::string dotted = (f.dir.path() / "media/./intro.mp4").string();
  // A file given twice in one call, however written, is added once.
  const std::string song_again = (f.dir.path() / "media/./song.MP3").string();
  // Of five paths one is added: the text file is not media, two are the known clip, and the last
  // is the song again.
  auto second = add_media_files({text.string(), doubled, dotted, song.string(), song_again});
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_EQ(second->size(), 1u);
  const Item& audio = (*second)[0];
  // The id and the stored path use the first spelling given, and the title is the file name
  // without its extension.
  EXPECT_EQ(audio.id, "library:" + song.string());
  EXPECT_EQ(audio.kind, ItemKind::Audio);
  EXPECT_EQ(audio.title, "song");
  EXPECT_EQ(audio.status, ItemStatus::Ready);
  EXPECT_EQ(audio.app, "library");
  EXPECT_EQ(audio.date, today_text());
  EXPECT_EQ(audio.files, (std::vector<File>{File{song.string(), FileRole::Audio}}));
  EXPECT_EQ(list_items(f.folder).size(), 2u);
}

TEST(LibraryOperations, SameFile) {
  mq::test::TempDir dir;
  const auto real = dir.write("a/clip.mp4", "x");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  // Neither file exists, so only the written paths can be compared, after `//` and `/./` are
  // tidied away.
  EXPECT_TRUE(same_file("/v//x.mp4", "/v/./x.mp4"));
  // An existing file is followed through the folder link to the same place on disk.
  EXPECT_TRUE(same_file(real, dir / "link" / "clip.mp4"));
  EXPECT_FALSE(same_file("/v/x.mp4", "/v/X.mp4"));
  // With no file to resolve, the link is not followed and the two paths stay different.
  EXPECT_FALSE(same_file(dir / "none.mp4", dir / "link" / "none.mp4"));
}

}  // namespace
}  // namespace kit
