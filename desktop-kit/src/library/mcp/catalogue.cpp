/*
 * Builds what an assistant is told about the library: one paragraph of instructions and the JSON
 * descriptors of its tools. Small builders make schema fragments, tool() wraps them into a
 * descriptor, and library_tool_list() collects the descriptors in a fixed order. The tool names
 * and argument keys are plain strings that have to agree with the kTools table in tools.cpp and
 * with the keys its handlers read. The compiler doesn't check that, so a rename has to be made in
 * both places.
 */
#include "desktop-kit/src/library/mcp/catalogue.h"

#include <utility>

namespace kit {

namespace {

// Adjacent literals are joined with nothing between them, so each piece but the last ends in its
// own space. The text lives as long as the program, which lets library_instructions() return a
// view of it.
constexpr std::string_view kInstructions =
    "The media library is shared by Lumvane, Orbisel and Senmora: every take, recording and "
    "post, with its status (planned, recording, polishing, ready, queued, posted, published), "
    "files, tags and the drafts it went into. list_media searches it, get_media reads one item, "
    "calendar gives what is planned, scheduled or done day by day. plan_media puts an idea on "
    "the calendar before anything is made, with its outline or script as notes; fulfil_plan "
    "hands it to the take, recording or post made for it. set_media_status, set_media_tags and "
    "set_media_notes change an item; a post's status is Senmora's own. add_media adds video, "
    "audio or picture files where they are.";

McpJson kind_names() { return McpJson::array({"video", "audio", "image", "blog", "social"}); }

// parse_item_status() compares exactly, so these have to be the JSON names letter for letter.
McpJson status_names() {
  return McpJson::array(
      {"planned", "recording", "polishing", "ready", "queued", "posted", "published"});
}

// "library" is the app that plan_item() and add_media_files() write into their items; the other
// three are the apps.
McpJson app_ids() { return McpJson::array({"lumvane", "orbisel", "senmora", "library"}); }

McpJson text() { return McpJson{{"type", "string"}}; }

McpJson text(std::string_view description) {
  return McpJson{{"type", "string"}, {"description", description}};
}

// The enum only tells the assistant which values exist; the handlers parse the argument again
// themselves.
McpJson text_enum(McpJson values) {
  return McpJson{{"type", "string"}, {"enum", std::move(values)}};
}

// The inner double braces matter: {{"type", "string"}} is an object with one member, while
// {"type", "string"} alone would be an array of two strings.
McpJson text_list() { return McpJson{{"type", "array"}, {"items", {{"type", "string"}}}}; }

McpJson id_property() { return text("The item's id, from list_media or calendar."); }

// `required` left at null means that no argument is required, and the schema then has no
// "required" key at all, as for list_media and calendar.
McpJson tool(std::string_view name, std::string_view description, McpJson properties,
             McpJson required = nullptr) {
  McpJson schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) schema["required"] = std::move(required);
  return McpJson{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

std::string_view library_instructions() { return kInstructions; }

McpJson library_tool_list() {
  McpJson list = McpJson::array();
  // The "Default 50." below repeats kDefaultLimit in tools.cpp; change both together.
  list.push_back(tool(
      "list_media",
      "Items in the media library every Ortavela app shares, newest first: takes from Lumvane, "
      "recordings from Orbisel, posts from Senmora, files added by hand and planned ideas. Each "
      "with its status, day, files, tags and the drafts it is in.",
      {{"query", text("Words that must all be in its title, tags, kind, status, network or file "
                      "names.")},
       {"kind", text_enum(kind_names())},
       {"status", text_enum(status_names())},
       {"app", text_enum(app_ids())},
       {"limit", {{"type", "integer"}, {"description", "Default 50."}}}}));
  list.push_back(tool("get_media",
                      "One item of the media library, with its notes and which of its files are "
                      "missing.",
                      {{"id", id_property()}}, McpJson::array({"id"})));
  // The defaults described here are worked out by calendar() in tools.cpp. Both ends count, so a
  // call without arguments covers eight days.
  list.push_back(tool(
      "calendar",
      "What is planned, scheduled, made or posted each day from `from` to `to`, across the three "
      "apps: ideas, takes and recordings on the day their status last changed, posts on their "
      "planned or posted date.",
      {{"from", text("A day, 2026-11-02. Default today.")},
       {"to", text("A day. Default a week after from.")}}));
  // Built apart from the call because text_enum() takes no description; the key has to be added
  // before the value is moved into the properties.
  McpJson plan_kind = text_enum(kind_names());
  plan_kind["description"] = "Default video.";
  list.push_back(
      tool("plan_media",
           "Puts an idea on the calendar before it is made: a video or audio to record, a post to "
           "write. Notes hold its outline or the demo's script.",
           {{"title", text()},
            {"kind", std::move(plan_kind)},
            {"date", text("When it should be made or go out: 2026-11-04, or with a time, "
                          "2026-11-04T09:00.")},
            {"notes", text()},
            {"tags", text_list()}},
           McpJson::array({"title", "date"})));
  // The direction matters: `plan` gives its content and its file is removed, `id` receives the
  // content and stays.
  list.push_back(
      tool("fulfil_plan",
           "Hands a planned idea to what was made for it (a take, a recording, a post): its notes, "
           "tags and links move there, and the idea leaves the calendar.",
           {{"plan", text("The planned idea's id.")}, {"id", text("The item made for it.")}},
           McpJson::array({"plan", "id"})));
  // All seven statuses are offered for any item; the refusal for Senmora's posts is made in the
  // handler, which knows the item.
  list.push_back(tool(
      "set_media_status",
      "Sets an item's status by hand. It stays until the work moves past it. A post's status is "
      "set by publishing or scheduling it in Senmora.",
      {{"id", id_property()}, {"status", text_enum(status_names())}},
      McpJson::array({"id", "status"})));
  // The list given takes the place of the old one, so adding one tag means sending the old tags
  // too; an empty list clears them.
  list.push_back(tool("set_media_tags", "Replaces an item's tags.",
                      {{"id", id_property()}, {"tags", text_list()}},
                      McpJson::array({"id", "tags"})));
  list.push_back(tool("set_media_notes",
                      "Replaces an item's notes: an outline, a script, what is left to do.",
                      {{"id", id_property()}, {"notes", text()}}, McpJson::array({"id", "notes"})));
  McpJson paths = text_list();
  paths["description"] = "Absolute paths.";
  list.push_back(tool("add_media",
                      "Adds video, audio or picture files to the library where they are (nothing "
                      "is copied), as ready. Files already in it are left out.",
                      {{"paths", std::move(paths)}}, McpJson::array({"paths"})));
  return list;
}

}  // namespace kit
