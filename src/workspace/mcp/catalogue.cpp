/*
 * Builds the JSON list that tells an MCP client which tools there are and what arguments each
 * takes. Small helpers make the schema pieces, one function per tool puts them together, and the
 * public function at the end gathers the results in a fixed order. Nothing here runs a tool or
 * checks a call: the schemas and descriptions are promises that the code behind each tool has to
 * keep. Store languages and text limits come from shared tables, so those parts follow the tables
 * by themselves.
 */
#include "src/workspace/mcp/catalogue.h"

#include <fmt/format.h>

#include "src/workspace/stores/store_languages.h"

namespace mq {

namespace {

// For arguments whose name says enough. The braces hold one key and value pair, which the JSON
// type reads as an object.
McpJson string_prop() { return McpJson{{"type", "string"}}; }

McpJson described(std::string_view type, std::string_view description) {
  return McpJson{{"description", description}, {"type", type}};
}

// Lists the allowed texts exactly as the caller must send them. The values for "ios", "aab" and
// "apk", for instance, give a string type with those three choices.
McpJson enum_prop(std::initializer_list<std::string_view> values) {
  McpJson list = McpJson::array();
  for (std::string_view v : values) list.push_back(v);
  return McpJson{{"enum", std::move(list)}, {"type", "string"}};
}

// The codes are read from kStoreLanguages, so a language added to that table shows up wherever
// this piece is used.
McpJson locale_prop() {
  McpJson codes = McpJson::array();
  for (const StoreLanguage& lang : kStoreLanguages) codes.push_back(lang.code);
  return McpJson{{"description", "Store language code."}, {"enum", std::move(codes)},
                 {"type", "string"}};
}

// Serves both build numbers and screen numbers, which start at 1, so 0 falls outside the schema.
// No upper bound is stated.
McpJson integer_from_one() { return McpJson{{"minimum", 1}, {"type", "integer"}}; }

McpJson array_of(McpJson items) { return McpJson{{"items", std::move(items)}, {"type", "array"}}; }

// Takes the properties and the names of those a call must give. The names are not compared with
// the properties, so a misspelt one would demand an argument that the schema does not describe.
McpJson object_schema(McpJson properties, std::initializer_list<std::string_view> required) {
  McpJson schema{{"properties", std::move(properties)}, {"type", "object"}};
  // Starts as an explicit array, so that an empty list of names is written as [] and not as null.
  McpJson names = McpJson::array();
  for (std::string_view r : required) names.push_back(r);
  schema["required"] = std::move(names);
  return schema;
}

// The keys are those MCP defines for a tool, so "inputSchema" must keep its capital S although the
// argument names in the schemas use underscores.
McpJson tool(std::string_view name, std::string_view description, McpJson input_schema) {
  return McpJson{{"description", description},
                 {"inputSchema", std::move(input_schema)},
                 {"name", name}};
}

McpJson list_projects_tool() {
  // This tool takes no arguments, so its schema is written out here without "required". The
  // explicit empty object matters, because empty braces would give null for "properties".
  return tool("list_projects",
              "The projects opened in Marquelind, most recent first, with their app name, "
              "platform and version.",
              McpJson{{"properties", McpJson::object()}, {"type", "object"}});
}

// The language is a plain string and not a locale_prop, so the schema does not hold it to the list
// of codes. It is also optional, since without it the tool still describes the project.
McpJson get_project_tool() {
  return tool(
      "get_project",
      "Everything about one project: identity, platform, version and build numbers, languages, "
      "screens and captions per language, how full each store text field is (the text itself "
      "for the language given), the screenshots and builds made so far, store credentials, what "
      "each build still needs, and the release history.",
      object_schema({{"project", string_prop()},
                     {"language", described("string",
                                            "A store language code, e.g. fr-FR: its store text "
                                            "in full.")}},
                    {"project"}));
}

// Only the project is required, which is what lets a call name just the fields it wants to change.
McpJson set_app_tool() {
  return tool(
      "set_app", "Changes the app's identity and listing settings. Only the fields given change.",
      object_schema(
          {{"project", string_prop()},
           {"app_name", described("string",
                                  "Shown under the icon, and the Play title (at most 30 "
                                  "characters there).")},
           {"project_slug", described("string", "The Dioxus project's lowercase name.")},
           {"ios_bundle_id", string_prop()},
           {"android_package", string_prop()},
           {"support_url", described("string", "Required before App Review.")},
           {"primary_color", described("string", "#RRGGBB, behind odd screenshots.")},
           {"secondary_color", described("string", "#RRGGBB, behind even screenshots.")},
           {"exempt_encryption",
            described("boolean", "The app only uses exempt encryption (HTTPS and the like).")},
           {"play_track", enum_prop({"internal", "alpha", "beta", "production"})},
           {"play_release_status", enum_prop({"draft", "completed"})}},
          {"project"}));
}

// Both "version" and "bump" are optional and the schema does not tie them together, so it allows a
// call with both or with neither.
McpJson set_version_tool() {
  return tool(
      "set_version",
      "Sets the version the stores show, or bumps it, and the build numbers the next builds use.",
      object_schema(
          {{"project", string_prop()},
           {"version", described("string", "e.g. 1.2.0")},
           {"bump", enum_prop({"major", "minor", "patch"})},
           {"ios_build_number", integer_from_one()},
           {"android_version_code", integer_from_one()},
           {"auto_increment_build",
            described("boolean", "Raise the build number after each successful release build.")}},
          {"project"}));
}

// Adding and removing take the same codes. That English stays is said only in the description and
// not expressed in the schema.
McpJson set_languages_tool() {
  return tool("set_languages", "Adds or removes store languages. English (en-US) is always kept.",
              object_schema({{"project", string_prop()},
                             {"add", array_of(locale_prop())},
                             {"remove", array_of(locale_prop())}},
                            {"project"}));
}

McpJson set_screens_tool() {
  // Only the screen number is required, so an entry may carry a title, a subtitle or both.
  McpJson caption = object_schema({{"screen", integer_from_one()},
                                   {"title", string_prop()},
                                   {"subtitle", string_prop()}},
                                  {"screen"});
  McpJson added = object_schema(
      {{"path", described("string", "Absolute path of a PNG or JPEG.")},
       {"title", string_prop()},
       {"subtitle", string_prop()}},
      {"path"});
  // The numbering is a promise to the caller: with four screens, removing 2 and 3 means the second
  // and third as listed before the call, not whatever moved into place 3 after the first removal.
  // Captions come first for the same reason, while the numbers still match the list.
  return tool(
      "set_screens",
      "Changes one language's raw screenshots and their captions (title and subtitle drawn above "
      "each). Screens are numbered from 1 as get_project lists them before this call; captions "
      "are applied first, then removals, then additions at the end.",
      object_schema({{"project", string_prop()},
                     {"locale", locale_prop()},
                     {"captions", array_of(std::move(caption))},
                     {"remove", array_of(integer_from_one())},
                     {"add", array_of(std::move(added))}},
                    {"project", "locale"}));
}

McpJson set_store_text_tool() {
  McpJson properties{{"project", string_prop()}, {"locale", locale_prop()}};
  // Each row of the limits table becomes an optional property named after its field, so a row with
  // limit 30 reads "At most 30 characters." The limit is given in words and not as maxLength, so
  // it is up to the tool to refuse longer text.
  for (const StoreTextLimit& f : kStoreTextLimits) {
    properties[std::string(f.field)] =
        described("string", fmt::format("At most {} characters.", f.limit));
  }
  // Unlike the properties, the field names and the 500 in this text are written by hand, so a
  // change to the limits table has to be carried over here.
  return tool(
      "set_store_text",
      "Sets one language's store text. Only the fields given change; one over its limit is "
      "refused. description and whats_new go to both stores (Play keeps the first 500 "
      "characters of whats_new), keywords and promo_text to the App Store, short_description to "
      "Google Play. Show the user the text before saving it over theirs.",
      object_schema(std::move(properties), {"project", "locale"}));
}

// The project is the sole argument, because one call covers every language and size. The
// description warns that earlier images are replaced, so that an assistant knows before it calls.
McpJson generate_screenshots_tool() {
  return tool(
      "generate_screenshots",
      "Draws the store-ready screenshots for every language: each screen on the primary or "
      "secondary colour under its caption, at every export size, into the project's fastlane "
      "folders. Replaces the last ones. This is the simple style; the AI style is in the "
      "Marquelind window.",
      object_schema({{"project", string_prop()}}, {"project"}));
}

// Only describes the build; the function of the same name in build_tool.cpp runs it. The three
// targets must stay the ones build_script_for_target knows, as any other text is answered with an
// error.
McpJson build_tool() {
  return tool(
      "build",
      "Runs a build, as the Build step does: ios (a signed IPA for the App Store, on a Mac with "
      "Xcode), aab (a signed bundle for Google Play) or apk (for a test device). Takes several "
      "minutes. After a release build the build number goes up when auto-increment is on.",
      object_schema({{"project", string_prop()}, {"target", enum_prop({"ios", "aab", "apk"})}},
                    {"project", "target"}));
}

}  // namespace

// The functions above are local to this file, so a new tool is offered only once it is added to
// this list. The list is built anew on each call.
McpJson mcp_tool_catalogue() {
  return McpJson::array({list_projects_tool(), get_project_tool(), set_app_tool(),
                         set_version_tool(), set_languages_tool(), set_screens_tool(),
                         set_store_text_tool(), generate_screenshots_tool(), build_tool()});
}

}  // namespace mq
