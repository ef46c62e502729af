/*
 * Drives the media library's tools the way a client would, as JSON lines through handle_mcp_line.
 * The server answers library tools itself and hands other names on, and the call helper then runs
 * those through the host's run_mcp_tool, so both routes end in one Answer. ToolsFixture adds the
 * library to the application's own server. Tests seed items with write_item, run tools by name,
 * and check the answer, often together with the stored items.
 */
#include "desktop-kit/src/library/mcp/tools.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop-kit/src/library/operations.h"
#include "kit/library/library_fixture.h"
#include "src/workspace/mcp/server.h"
#include "src/workspace/mcp/tools.h"

namespace kit {
namespace {

using test::LibraryFixture;
using test::make_item;

// For a success the text is JSON to be read with value_of; for an error it is a plain message,
// which value_of could not parse.
struct Answer {
  std::string text;
  bool error = false;
};

// One tools/call line through the server, and through the host's tool function
// when the server hands the call on.
Answer call(const McpServer& server, std::string_view name, const McpJson& arguments = nullptr) {
  McpJson params{{"name", name}};
  // Null arguments are left out of the request altogether, so the default also covers calls
  // without that key.
  if (!arguments.is_null()) params["arguments"] = arguments;
  const McpJson request{
      {"id", 7}, {"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", params}};
  const LineOutcome out = handle_mcp_line(server, request.dump());
  McpJson reply = out.reply;
  if (out.kind == LineOutcome::Kind::Call) {
    reply = tool_result_reply(out.call, mq::run_mcp_tool(out.call.name, out.call.arguments));
  }
  // A reply without a result makes get throw on a null value, so a protocol error fails the test
  // instead of passing as an empty answer.
  return {reply["result"]["content"][0]["text"].get<std::string>(),
          reply["result"]["isError"].get<bool>()};
}

McpJson value_of(const Answer& a) { return McpJson::parse(a.text); }

struct ToolsFixture : LibraryFixture {
  McpServer server = [] {
    McpServer s = mq::marquelind_mcp_server();
    // Without this line the library's names would go to the host, which answers that it has no
    // such tool.
    s.library = media_library();
    return s;
  }();

  Answer run(std::string_view name, const McpJson& arguments = nullptr) const {
    return call(server, name, arguments);
  }
};

TEST(LibraryTools, EdgeCasesAnswerTheirTexts) {
  ToolsFixture f;
  Item post = make_item("post:1", ItemKind::Social, ItemStatus::Queued);
  post.app = "senmora";
  ASSERT_TRUE(write_item(f.folder, post).ok());
  ASSERT_TRUE(write_item(f.folder, make_item("take:1")).ok());
  const auto folder_path = (f.dir / "media").string();
  // The folder really exists, so the add_media case that names it shows that an absolute path to
  // something other than a file is refused.
  std::filesystem::create_directories(folder_path);

  struct Case {
    std::string_view tool;
    std::string arguments;
    std::string text;
  };
  // Several cases have two faults and pin which check comes first: an unknown status is reported
  // before an unknown item, a bad date before a bad kind, and equal plan and id before asking
  // whether the plan is a planned idea. A non-string id counts as missing. Status names must match
  // in case. With only "to" given, "from" is today, so 2000-01-01 lies before it. The date
  // 2026-02-30 is trimmed for the message and refused because there is no such day.
  const Case cases[] = {
      {"get_media", R"({})", "id is required"},
      {"get_media", R"({"id":"  "})", "id is required"},
      {"get_media", R"({"id":12})", "id is required"},
      {"get_media", R"({"id":"nothing"})", "no item nothing (list_media gives them)"},
      {"set_media_status", R"({"id":"take:1"})", "status is required"},
      {"set_media_status", R"({"id":"take:1","status":"Ready"})", "no status Ready"},
      {"set_media_status", R"({"id":"nothing","status":"Ready"})", "no status Ready"},
      {"set_media_status", R"({"id":"nothing","status":"ready"})", "no item nothing"},
      {"set_media_status", R"({"id":"post:1","status":"ready"})",
       "a post's status is Senmora's: publish or schedule it there"},
      {"calendar", R"({"from":"2026-11-04T09:00"})",
       "from is a day like 2026-11-02, not 2026-11-04T09:00"},
      {"calendar", R"({"from":"2026-11-04","to":" 2026-02-30 "})",
       "to is a day like 2026-11-02, not 2026-02-30"},
      {"calendar", R"({"from":"2026-11-04","to":"2026-11-03"})", "to is before from"},
      {"calendar", R"({"to":"2000-01-01"})", "to is before from"},
      {"plan_media", R"({"date":"2026-11-04"})", "title is required"},
      {"plan_media", R"({"title":"T"})", "date is required"},
      {"plan_media", R"({"title":"T","date":"04.11.2026"})",
       "date is a day like 2026-11-04, or 2026-11-04T09:00, not 04.11.2026"},
      {"plan_media", R"({"title":"T","date":"04.11.2026","kind":"film"})",
       "date is a day like 2026-11-04, or 2026-11-04T09:00, not 04.11.2026"},
      {"plan_media", R"({"title":"T","date":"2026-11-04","kind":"Blog post"})",
       "kind is video, audio, image, blog or social, not Blog post"},
      {"fulfil_plan", R"({"id":"take:1"})", "plan is required"},
      {"fulfil_plan", R"({"plan":"take:1"})", "id is required"},
      {"fulfil_plan", R"({"plan":"take:1","id":"take:1"})",
       "plan and id are the same item: take:1"},
      {"fulfil_plan", R"({"plan":"take:1","id":"post:1"})", "take:1 isn't a planned idea"},
      {"set_media_tags", R"({"tags":["a"]})", "id is required"},
      {"set_media_notes", R"({"notes":"a"})", "id is required"},
      {"add_media", R"({})", "paths is a list of absolute paths"},
      {"add_media", R"({"paths":"/v/a.mp4"})", "paths is a list of absolute paths"},
      {"add_media", R"({"paths":["media/a.mp4"]})",
       "media/a.mp4 isn't a file, as an absolute path"},
      {"add_media", R"({"paths":[")" + folder_path + R"("]})",
       folder_path + " isn't a file, as an absolute path"},
      {"add_media", R"({"paths":["/nowhere/a.mp4"]})",
       "/nowhere/a.mp4 isn't a file, as an absolute path"},
  };
  // Taken after seeding and before the loop, since many of the refused calls name this item.
  const std::string before = mq::test::slurp(f.folder / item_file_name("take:1"));
  for (const Case& c : cases) {
    const Answer a = f.run(c.tool, McpJson::parse(c.arguments));
    EXPECT_TRUE(a.error) << c.tool << " " << c.arguments;
    EXPECT_EQ(a.text, c.text) << c.tool << " " << c.arguments;
  }
  // Refused calls changed nothing.
  EXPECT_EQ(mq::test::slurp(f.folder / item_file_name("take:1")), before);
  EXPECT_EQ(find_item("post:1")->status, ItemStatus::Queued);
  // Still the two seeded items, so the refused plan_media and add_media calls left nothing behind.
  EXPECT_EQ(list_items(f.folder).size(), 2u);
}

TEST(LibraryTools, NamesNotExactlyALibraryToolReachTheHost) {
  ToolsFixture f;
  // Tool names are neither trimmed nor case-folded, and the host repeats the name exactly as it
  // came.
  for (std::string_view name : {"List_media", "list_media ", ""}) {
    const Answer a = f.run(name);
    EXPECT_TRUE(a.error);
    EXPECT_EQ(a.text, "no tool " + std::string(name));
  }
  // An empty result, unlike an error, means the name is not a library tool; that is what lets the
  // server hand a call on.
  EXPECT_FALSE(run_library_tool("LIST_MEDIA", nullptr));
}

TEST(LibraryTools, TheApplicationsOwnServerHasNoLibraryTools) {
  LibraryFixture f;
  const Answer a = call(mq::marquelind_mcp_server(), "list_media");
  EXPECT_TRUE(a.error);
  EXPECT_EQ(a.text, "no tool list_media");
}

TEST(LibraryTools, ListMediaFiltersAndLimits) {
  ToolsFixture f;
  // 55 items exceed the default limit of 50. The day is 10 + i % 20, so it runs from 10 to 29 and
  // stays a valid October date.
  for (int i = 0; i < 55; ++i) {
    Item item = make_item("v" + std::to_string(i), ItemKind::Video, ItemStatus::Ready,
                          "2026-10-" + std::to_string(10 + i % 20));
    item.updated = static_cast<std::uint64_t>(i);
    ASSERT_TRUE(write_item(f.folder, item).ok());
  }
  // Dated after all the videos, so it must head the list, and it is the one item with this kind,
  // status and app.
  Item blog = make_item("b", ItemKind::Blog, ItemStatus::Posted, "2026-12-01");
  blog.app = "library";
  ASSERT_TRUE(write_item(f.folder, blog).ok());

  struct Case {
    std::string arguments;
    std::size_t items;
    std::size_t total;
  };
  // total counts the matches before the limit is applied: 55 videos and one blog make 56. A limit
  // of 0 is honoured, while -1, 2.5 and "3" fall back to 50. The kind filter ignores case, but the
  // status filter does not: "Posted" is dropped as unknown and filters nothing, where
  // set_media_status would refuse it. A blank app is no filter either.
  const Case cases[] = {
      {"null", 50, 56},
      {R"({"limit":0})", 0, 56},
      {R"({"limit":-1})", 50, 56},
      {R"({"limit":2.5})", 50, 56},
      {R"({"limit":"3"})", 50, 56},
      {R"({"limit":3})", 3, 56},
      {R"({"kind":"BLOG"})", 1, 1},
      {R"({"kind":"podcast"})", 50, 56},
      {R"({"status":"Posted"})", 50, 56},
      {R"({"status":"posted"})", 1, 1},
      {R"({"app":"  "})", 50, 56},
      {R"({"app":"library"})", 1, 1},
      {R"({"query":"blog post"})", 1, 1},
      {R"({"kind":"video","status":"posted"})", 0, 0},
  };
  for (const Case& c : cases) {
    const Answer a = f.run("list_media", McpJson::parse(c.arguments));
    ASSERT_FALSE(a.error) << c.arguments << ": " << a.text;
    const McpJson v = value_of(a);
    EXPECT_EQ(v["items"].size(), c.items) << c.arguments;
    EXPECT_EQ(v["total"], c.total) << c.arguments;
  }
  const McpJson all = value_of(f.run("list_media"));
  EXPECT_EQ(all["items"][0]["id"], "b");  // newest first
}

TEST(LibraryTools, ItemJsonShowsWhatIsSetInKeyOrder) {
  Item item = make_item("x", ItemKind::Image, ItemStatus::Ready);
  // Fields that are not set are left out, except files, which stays as an empty list.
  EXPECT_EQ(mq::tool_result_text(item_json(item)),
            R"({"app":"lumvane","date":"2026-11-04","files":[],"id":"x","kind":"image",)"
            R"("status":"ready","title":"Take"})");
  item.manual = true;
  item.auto_status = ItemStatus::Recording;
  item.network = "YouTube";
  item.tags = {"a"};
  item.links = {Link{"senmora", "Draft", "s://1"}};
  item.notes = "n";
  item.open = "l://x";
  item.url = "https://example.invalid";
  item.updated = 9;
  item.files = {File{"/a.png", FileRole::Thumbnail}};
  // Some fields change shape on the way out: manual becomes set_by_hand, links become "in" with
  // the target as "open", and notes show only as has_notes. The item's own open, auto_status and
  // updated do not appear at all.
  EXPECT_EQ(
      mq::tool_result_text(item_json(item)),
      R"({"app":"lumvane","date":"2026-11-04","files":[{"path":"/a.png","role":"thumbnail"}],)"
      R"("has_notes":true,"id":"x","in":[{"app":"senmora","label":"Draft","open":"s://1"}],)"
      R"("kind":"image","network":"YouTube","set_by_hand":true,"status":"ready",)"
      R"("tags":["a"],"title":"Take","url":"https://example.invalid"})");
}

TEST(LibraryTools, GetMediaListsMissingFilesAndAlwaysNotes) {
  ToolsFixture f;
  const auto present = f.dir.write("media/a.mp4", "x");
  // Only the path is built; the file is never created.
  const auto gone = f.dir / "media" / "gone.mp4";
  Item item = make_item("x");
  // The third entry is a folder and is not reported, so what counts as missing is a path that does
  // not exist, not one that isn't a regular file.
  item.files = {File{present.string(), FileRole::Video}, File{gone.string(), FileRole::Clip},
                File{(f.dir / "media").string(), FileRole::Other}};
  ASSERT_TRUE(write_item(f.folder, item).ok());
  ASSERT_TRUE(write_item(f.folder, make_item("whole")).ok());

  const McpJson x = value_of(f.run("get_media", {{"id", "  x "}}));
  EXPECT_EQ(x["missing"], McpJson::array({gone.string()}));
  // get_media gives the notes themselves, even when empty, whereas item_json only says whether
  // there are some.
  EXPECT_EQ(x["notes"], "");
  const McpJson whole = value_of(f.run("get_media", {{"id", "whole"}}));
  EXPECT_FALSE(whole.contains("missing"));
  EXPECT_TRUE(whole.contains("notes"));
}

TEST(LibraryTools, CalendarGroupsDays) {
  ToolsFixture f;
  const std::string today = today_text();
  ASSERT_TRUE(
      write_item(f.folder, make_item("day", ItemKind::Video, ItemStatus::Ready, "2026-11-04"))
          .ok());
  ASSERT_TRUE(write_item(f.folder,
                         make_item("timed", ItemKind::Video, ItemStatus::Ready, "2026-11-04T09:00"))
                  .ok());
  ASSERT_TRUE(
      write_item(f.folder, make_item("later", ItemKind::Video, ItemStatus::Ready, "2026-11-06"))
          .ok());
  // An item without a date can be stored but belongs to no day, so it must not show up in the
  // groups below.
  ASSERT_TRUE(
      write_item(f.folder, make_item("undated", ItemKind::Video, ItemStatus::Ready, "")).ok());
  ASSERT_TRUE(
      write_item(f.folder, make_item("outside", ItemKind::Video, ItemStatus::Ready, "2026-11-07"))
          .ok());

  // The one-digit day is accepted and comes back as 2026-11-06. Both ends belong to the range, so
  // the item on the 6th is in and the one on the 7th is out.
  const McpJson v = value_of(f.run("calendar", {{"from", "2026-11-04"}, {"to", "2026-11-6"}}));
  EXPECT_EQ(v["from"], "2026-11-04");
  EXPECT_EQ(v["to"], "2026-11-06");
  // The 5th has no items and gets no group.
  ASSERT_EQ(v["days"].size(), 2u);
  EXPECT_EQ(v["days"][0]["day"], "2026-11-04");
  ASSERT_EQ(v["days"][0]["items"].size(), 2u);
  // Within a day the untimed item precedes the timed one, the reverse of the order list_items
  // gives.
  EXPECT_EQ(v["days"][0]["items"][0]["id"], "day");
  EXPECT_EQ(v["days"][0]["items"][1]["id"], "timed");
  EXPECT_EQ(v["days"][1]["day"], "2026-11-06");

  const McpJson one = value_of(f.run("calendar", {{"from", "2026-11-06"}, {"to", "2026-11-06"}}));
  EXPECT_EQ(one["days"].size(), 1u);

  // No arguments: today and the seven days after it.
  const McpJson week = value_of(f.run("calendar"));
  EXPECT_EQ(week["from"], today);
  const auto y = std::stoll(today.substr(0, 4));
  const auto m = static_cast<unsigned>(std::stoul(today.substr(5, 2)));
  const auto d = static_cast<unsigned>(std::stoul(today.substr(8, 2)));
  // Going through a day count carries the week over month ends: 2026-11-28 plus 7 gives
  // 2026-12-05.
  const auto end = mq::civil_from_days(mq::days_from_civil({y, m, d}) + 7);
  EXPECT_EQ(week["to"], fmt::format("{:04}-{:02}-{:02}", end.year, end.month, end.day));
}

TEST(LibraryTools, PlanThenFulfil) {
  ToolsFixture f;
  // The kind is read in any letter case. Of the tags only the number is dropped; the empty string
  // stays, unlike in set_media_tags.
  const Answer planned = f.run("plan_media", {{"title", "Demo of the app"},
                                              {"date", "2026-11-04T09:00"},
                                              {"kind", "AuDiO"},
                                              {"notes", " Outline "},
                                              {"tags", McpJson::array({"a", "", 3, "b"})}});
  ASSERT_FALSE(planned.error) << planned.text;
  const McpJson idea = value_of(planned);
  EXPECT_EQ(idea["kind"], "audio");
  EXPECT_EQ(idea["date"], "2026-11-04T09:00");
  EXPECT_EQ(idea["tags"], McpJson::array({"a", "", "b"}));
  EXPECT_EQ(idea["status"], "planned");
  EXPECT_EQ(idea["has_notes"], true);
  const std::string id = idea["id"];
  // Only the two ends of the id are checked: the prefix and the title in lowercase joined by
  // hyphens.
  EXPECT_TRUE(id.starts_with("plan:") && id.ends_with("-demo-of-the-app")) << id;

  const McpJson video = value_of(f.run("plan_media", {{"title", "V"}, {"date", "2026-11-05"}}));
  EXPECT_EQ(video["kind"], "video");

  // add_media refuses paths that are not files, so the clip has to exist before the call.
  const auto clip = f.dir.write("media/take.mp4", "x");
  const McpJson added = value_of(f.run("add_media", {{"paths", McpJson::array({clip.string()})}}));
  ASSERT_EQ(added["added"].size(), 1u);
  const std::string item_id = added["added"][0]["id"];

  // Fulfilling hands the idea's tags and notes to the real item and then removes the idea. The
  // notes read "Outline" because they were trimmed on the way.
  const Answer done = f.run("fulfil_plan", {{"plan", id}, {"id", item_id}});
  ASSERT_FALSE(done.error) << done.text;
  EXPECT_EQ(value_of(done)["tags"], McpJson::array({"a", "", "b"}));
  EXPECT_EQ(find_item(item_id)->notes, "Outline");
  EXPECT_FALSE(find_item(id));
}

TEST(LibraryTools, SettersAnswerTheMediaItem) {
  ToolsFixture f;
  // A blog post's status can be set by hand, while the same call on a social post is refused.
  Item post = make_item("post", ItemKind::Blog, ItemStatus::Ready);
  post.app = "orbisel";
  post.tags = {"old"};
  post.notes = "old";
  ASSERT_TRUE(write_item(f.folder, post).ok());

  const McpJson status =
      value_of(f.run("set_media_status", {{"id", "post"}, {"status", "queued"}}));
  EXPECT_EQ(status["status"], "queued");
  EXPECT_EQ(status["set_by_hand"], true);
  // A status set by hand is expected to carry the day it was set.
  EXPECT_EQ(status["date"], today_text());
  EXPECT_EQ(status["notes"], "old");

  // The inner braces hold two strings and so become a JSON array, not an object. " x " is trimmed
  // and the empty tag dropped.
  const McpJson tags = value_of(f.run("set_media_tags", {{"id", "post"}, {"tags", {" x ", ""}}}));
  EXPECT_EQ(tags["tags"], McpJson::array({"x"}));
  // Leaving out tags clears them, and an item without tags is shown without the key.
  EXPECT_FALSE(value_of(f.run("set_media_tags", {{"id", "post"}})).contains("tags"));

  const McpJson notes = value_of(f.run("set_media_notes", {{"id", "post"}, {"notes", " new "}}));
  EXPECT_EQ(notes["notes"], "new");
  // Leaving out notes clears them in the same way, but get_media's form keeps the empty key.
  EXPECT_EQ(value_of(f.run("set_media_notes", {{"id", "post"}}))["notes"], "");

  const Answer missing = f.run("set_media_notes", {{"id", "nothing"}});
  EXPECT_TRUE(missing.error);
  EXPECT_FALSE(missing.text.empty());
}

TEST(LibraryTools, AddMediaOfNoStringsAddsNothing) {
  ToolsFixture f;
  // The list itself is valid and its non-string entries are skipped, so this succeeds with an
  // empty result, whereas paths given as a plain string is an error.
  const McpJson v = value_of(f.run("add_media", {{"paths", McpJson::array({1, nullptr})}}));
  EXPECT_EQ(v["added"], McpJson::array());
}

TEST(LibraryTools, DayPart) {
  EXPECT_EQ(day_part("2026-11-04T09:00"), "2026-11-04");
  EXPECT_EQ(day_part("2026-11-04"), "2026-11-04");
  EXPECT_EQ(day_part(""), "");
  // The eleventh byte continues a character: the whole text.
  EXPECT_EQ(day_part("2026-11-0\xc3\xa9x"), "2026-11-0\xc3\xa9x");
}

}  // namespace
}  // namespace kit
