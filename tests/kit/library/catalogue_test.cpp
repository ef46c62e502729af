/*
 * Holds the media library's MCP tool list and instructions to copies written out by hand, both
 * alone and joined to the host application's server. Requests go in as JSON lines through
 * handle_mcp_line, and the replies are compared with what the host's own server gives plus the
 * library's part. The host's descriptors and instructions are read from marquelind_mcp_server() at
 * run time, so a rewording there needs no change here, but the number of its tools is fixed at
 * nine. A change to a library tool's name, wording, schema or place in the list has to be made in
 * the expected text as well.
 */
#include "desktop-kit/src/library/mcp/catalogue.h"

#include <gtest/gtest.h>

#include "desktop-kit/src/library/mcp/tools.h"
#include "src/core/text.h"
#include "src/workspace/mcp/server.h"

namespace kit {
namespace {

// The nine descriptors as an assistant must see them, written out by hand.
constexpr std::string_view kExpectedTools = R"([
{"name":"list_media","description":"Items in the media library every Ortavela app shares, newest first: takes from Lumvane, recordings from Orbisel, posts from Senmora, files added by hand and planned ideas. Each with its status, day, files, tags and the drafts it is in.",
 "inputSchema":{"type":"object","properties":{
  "query":{"type":"string","description":"Words that must all be in its title, tags, kind, status, network or file names."},
  "kind":{"type":"string","enum":["video","audio","image","blog","social"]},
  "status":{"type":"string","enum":["planned","recording","polishing","ready","queued","posted","published"]},
  "app":{"type":"string","enum":["lumvane","orbisel","senmora","library"]},
  "limit":{"type":"integer","description":"Default 50."}}}},
{"name":"get_media","description":"One item of the media library, with its notes and which of its files are missing.",
 "inputSchema":{"type":"object","properties":{"id":{"type":"string","description":"The item's id, from list_media or calendar."}},"required":["id"]}},
{"name":"calendar","description":"What is planned, scheduled, made or posted each day from `from` to `to`, across the three apps: ideas, takes and recordings on the day their status last changed, posts on their planned or posted date.",
 "inputSchema":{"type":"object","properties":{
  "from":{"type":"string","description":"A day, 2026-11-02. Default today."},
  "to":{"type":"string","description":"A day. Default a week after from."}}}},
{"name":"plan_media","description":"Puts an idea on the calendar before it is made: a video or audio to record, a post to write. Notes hold its outline or the demo's script.",
 "inputSchema":{"type":"object","properties":{
  "title":{"type":"string"},
  "kind":{"type":"string","description":"Default video.","enum":["video","audio","image","blog","social"]},
  "date":{"type":"string","description":"When it should be made or go out: 2026-11-04, or with a time, 2026-11-04T09:00."},
  "notes":{"type":"string"},
  "tags":{"type":"array","items":{"type":"string"}}},"required":["title","date"]}},
{"name":"fulfil_plan","description":"Hands a planned idea to what was made for it (a take, a recording, a post): its notes, tags and links move there, and the idea leaves the calendar.",
 "inputSchema":{"type":"object","properties":{
  "plan":{"type":"string","description":"The planned idea's id."},
  "id":{"type":"string","description":"The item made for it."}},"required":["plan","id"]}},
{"name":"set_media_status","description":"Sets an item's status by hand. It stays until the work moves past it. A post's status is set by publishing or scheduling it in Senmora.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":"string","description":"The item's id, from list_media or calendar."},
  "status":{"type":"string","enum":["planned","recording","polishing","ready","queued","posted","published"]}},"required":["id","status"]}},
{"name":"set_media_tags","description":"Replaces an item's tags.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":"string","description":"The item's id, from list_media or calendar."},
  "tags":{"type":"array","items":{"type":"string"}}},"required":["id","tags"]}},
{"name":"set_media_notes","description":"Replaces an item's notes: an outline, a script, what is left to do.",
 "inputSchema":{"type":"object","properties":{
  "id":{"type":"string","description":"The item's id, from list_media or calendar."},
  "notes":{"type":"string"}},"required":["id","notes"]}},
{"name":"add_media","description":"Adds video, audio or picture files to the library where they are (nothing is copied), as ready. Files already in it are left out.",
 "inputSchema":{"type":"object","properties":{
  "paths":{"type":"array","items":{"type":"string"},"description":"Absolute paths."}},"required":["paths"]}}
])";

// The adjacent literals join into one line, so each piece but the last ends with its own space.
// The text has no space at its start or end: the one that parts it from the host's instructions is
// added when the two are joined.
constexpr std::string_view kExpectedInstructions =
    "The media library is shared by Lumvane, Orbisel and Senmora: every take, recording and "
    "post, with its status (planned, recording, polishing, ready, queued, posted, published), "
    "files, tags and the drafts it went into. list_media searches it, get_media reads one item, "
    "calendar gives what is planned, scheduled or done day by day. plan_media puts an idea on "
    "the calendar before anything is made, with its outline or script as notes; fulfil_plan "
    "hands it to the take, recording or post made for it. set_media_status, set_media_tags and "
    "set_media_notes change an item; a post's status is Senmora's own. add_media adds video, "
    "audio or picture files where they are.";

// The server is held by value, so setting `library` changes this copy and the host's own server
// stays without one. TheApplicationsOwnServerLeavesTheLibraryOut relies on that difference.
McpServer library_server() {
  McpServer server = mq::marquelind_mcp_server();
  server.library = media_library();
  return server;
}

TEST(LibraryCatalogue, ToolsListIsTheHostsThenTheLibrarysNine) {
  const McpServer server = library_server();
  // The host's tools are taken as text from a server without the library, then parsed again below
  // to form the first half of the expected list.
  const std::string host =
      mq::tool_result_text(mq::marquelind_mcp_server().tools());
  // The same request is sent twice on the same server, and both replies must be the same text:
  // listing the tools leaves nothing behind that changes the next answer.
  const auto first = handle_mcp_line(server, R"({"id":1,"method":"tools/list"})");
  const auto second = handle_mcp_line(server, R"({"id":1,"method":"tools/list"})");
  // The reply is read from here on, so any other outcome has to stop the test at this point.
  ASSERT_EQ(first.kind, LineOutcome::Kind::Reply);
  const std::string text = mq::tool_result_text(first.reply);
  EXPECT_EQ(text, mq::tool_result_text(second.reply));

  // The expected list starts as the host's array and gets the library's descriptors appended in
  // their written order. It is then wrapped as the result for id 1, the id used in the request, so
  // the comparison covers the whole reply and not only the tools.
  McpJson expected = McpJson::parse(host);
  for (auto& d : McpJson::parse(kExpectedTools)) expected.push_back(d);
  EXPECT_EQ(text, mq::tool_result_text(mq::mcp_result_reply(1, McpJson{{"tools", expected}})));
  const McpJson& tools = first.reply["result"]["tools"];
  // Nine host tools take places 0 to 8 and the library's nine take 9 to 17, which makes 18. A tool
  // added on either side moves these numbers.
  ASSERT_EQ(tools.size(), 18u);
  EXPECT_EQ(tools[9]["name"], "list_media");
  EXPECT_EQ(tools[17]["name"], "add_media");
  // Places 9 and 11 are list_media and calendar, whose arguments are all optional. Their schemas
  // must have no `required` member at all, rather than an empty list.
  EXPECT_FALSE(tools[9]["inputSchema"].contains("required"));
  EXPECT_FALSE(tools[11]["inputSchema"].contains("required"));
}

TEST(LibraryCatalogue, InstructionsFollowTheHostsAfterOneSpace) {
  // The library's text is checked alone first, so a failure here points at the wording and a
  // failure only below points at the joining.
  EXPECT_EQ(library_instructions(), kExpectedInstructions);
  const auto init = handle_mcp_line(library_server(), R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(init.reply["result"]["instructions"],
            mq::marquelind_mcp_server().instructions + " " + std::string(kExpectedInstructions));
}

TEST(LibraryCatalogue, TheApplicationsOwnServerLeavesTheLibraryOut) {
  // This server is used as it comes, without going through library_server(), so its `library` is
  // not set by the test.
  const McpServer& server = mq::marquelind_mcp_server();
  const auto list = handle_mcp_line(server, R"({"id":1,"method":"tools/list"})");
  // Nine is the host's own count, the same nine that push list_media to place 9 in the joined
  // list.
  EXPECT_EQ(list.reply["result"]["tools"].size(), 9u);
  const auto init = handle_mcp_line(server, R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(init.reply["result"]["instructions"], server.instructions);
  // The library's instructions open with "The media library", so finding that phrase here would
  // mean they had been joined in.
  EXPECT_EQ(init.reply["result"]["instructions"].get<std::string>().find("media library"),
            std::string::npos);
}

}  // namespace
}  // namespace kit
