/*
 * Pins the tool list of the MCP server to its exact JSON text. One function joins string literals
 * and three shared schema fragments into the expected text, one test compares that with the dumped
 * catalogue, and another checks the shape of each descriptor. The comparison is by bytes, so a
 * changed word, a moved enum value or a new member in the catalogue needs the same change here.
 */
#include "src/workspace/mcp/catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

// Used wherever a tool takes a locale it will act on. The order of the codes matters: an array
// keeps its order when dumped, unlike the members of an object, which stand in key order.
const std::string kLocale =
    R"({"description":"Store language code.","enum":["ar-SA","en-US","fr-FR","hi","id","ms","sq","tr","ur","zh-Hans"],"type":"string"})";
// The schema for a text argument that carries no description.
const std::string kString = R"({"type":"string"})";
// Shared by build numbers and screen numbers, both of which start at 1.
const std::string kFromOne = R"({"minimum":1,"type":"integer"})";

// Written out by hand, member by member in key order, from the published tool list.
std::string expected_catalogue() {
  // Each descriptor appended below ends with a comma except the last one, so the pieces join into
  // a valid array when the bracket is closed.
  std::string s = "[";
  // Takes no arguments, so its properties are empty and it has no required member. Neighbouring
  // raw literals are joined by the compiler; a plus sign is needed only where a fragment comes in.
  s += R"({"description":"The projects opened in Marquelind, most recent first, with their app name, platform and version.",)"
       R"("inputSchema":{"properties":{},"type":"object"},"name":"list_projects"},)";
  // The language here is a plain string with an example and not the locale enum, so the schema
  // itself doesn't limit it to the known codes.
  s += R"({"description":"Everything about one project: identity, platform, version and build numbers, languages, screens and captions per language, how full each store text field is (the text itself for the language given), the screenshots and builds made so far, store credentials, what each build still needs, and the release history.",)"
       R"("inputSchema":{"properties":{"language":{"description":"A store language code, e.g. fr-FR: its store text in full.","type":"string"},"project":)" +
       kString + R"(},"required":["project"],"type":"object"},"name":"get_project"},)";
  // Members are sorted at each level, so android_package stands before app_name and required
  // before type. A new property has to be inserted at its sorted place, not at the end.
  s += R"({"description":"Changes the app's identity and listing settings. Only the fields given change.",)"
       R"("inputSchema":{"properties":{"android_package":)" + kString +
       R"(,"app_name":{"description":"Shown under the icon, and the Play title (at most 30 characters there).","type":"string"},)"
       R"("exempt_encryption":{"description":"The app only uses exempt encryption (HTTPS and the like).","type":"boolean"},)"
       R"("ios_bundle_id":)" + kString +
       R"(,"play_release_status":{"enum":["draft","completed"],"type":"string"},)"
       R"("play_track":{"enum":["internal","alpha","beta","production"],"type":"string"},)"
       R"("primary_color":{"description":"#RRGGBB, behind odd screenshots.","type":"string"},)"
       R"("project":)" + kString +
       R"(,"project_slug":{"description":"The Dioxus project's lowercase name.","type":"string"},)"
       R"("secondary_color":{"description":"#RRGGBB, behind even screenshots.","type":"string"},)"
       R"("support_url":{"description":"Required before App Review.","type":"string"}},)"
       R"("required":["project"],"type":"object"},"name":"set_app"},)";
  // Both version and bump are optional and may come together, since the schema requires nothing
  // but the project.
  s += R"({"description":"Sets the version the stores show, or bumps it, and the build numbers the next builds use.",)"
       R"("inputSchema":{"properties":{"android_version_code":)" + kFromOne +
       R"(,"auto_increment_build":{"description":"Raise the build number after each successful release build.","type":"boolean"},)"
       R"("bump":{"enum":["major","minor","patch"],"type":"string"},"ios_build_number":)" + kFromOne +
       R"(,"project":)" + kString +
       R"(,"version":{"description":"e.g. 1.2.0","type":"string"}},"required":["project"],"type":"object"},"name":"set_version"},)";
  // Both lists take the same locale schema, so a new store language changes the text in one
  // fragment and not here.
  s += R"({"description":"Adds or removes store languages. English (en-US) is always kept.",)"
       R"("inputSchema":{"properties":{"add":{"items":)" + kLocale + R"(,"type":"array"},"project":)" + kString +
       R"(,"remove":{"items":)" + kLocale +
       R"(,"type":"array"}},"required":["project"],"type":"object"},"name":"set_languages"},)";
  // Three lists with different items: additions are objects that need a path, captions are objects
  // that need a screen number, and removals are bare numbers from 1.
  s += R"({"description":"Changes one language's raw screenshots and their captions (title and subtitle drawn above each). Screens are numbered from 1 as get_project lists them before this call; captions are applied first, then removals, then additions at the end.",)"
       R"("inputSchema":{"properties":{)"
       R"("add":{"items":{"properties":{"path":{"description":"Absolute path of a PNG or JPEG.","type":"string"},"subtitle":)" + kString +
       R"(,"title":)" + kString + R"(},"required":["path"],"type":"object"},"type":"array"},)"
       R"("captions":{"items":{"properties":{"screen":)" + kFromOne + R"(,"subtitle":)" + kString +
       R"(,"title":)" + kString + R"(},"required":["screen"],"type":"object"},"type":"array"},)"
       R"("locale":)" + kLocale + R"(,"project":)" + kString +
       R"(,"remove":{"items":)" + kFromOne +
       R"(,"type":"array"}},"required":["project","locale"],"type":"object"},"name":"set_screens"},)";
  // The limits stand in the descriptions as words, without a maxLength in the schema, so a client
  // that checks only the schema can still send a longer text.
  s += R"({"description":"Sets one language's store text. Only the fields given change; one over its limit is refused. description and whats_new go to both stores (Play keeps the first 500 characters of whats_new), keywords and promo_text to the App Store, short_description to Google Play. Show the user the text before saving it over theirs.",)"
       R"("inputSchema":{"properties":{"description":{"description":"At most 4000 characters.","type":"string"},)"
       R"("keywords":{"description":"At most 100 characters.","type":"string"},"locale":)" + kLocale +
       R"(,"project":)" + kString +
       R"(,"promo_text":{"description":"At most 170 characters.","type":"string"},)"
       R"("short_description":{"description":"At most 80 characters.","type":"string"},)"
       R"("whats_new":{"description":"At most 4000 characters.","type":"string"}},)"
       R"("required":["project","locale"],"type":"object"},"name":"set_store_text"},)";
  s += R"({"description":"Draws the store-ready screenshots for every language: each screen on the primary or secondary colour under its caption, at every export size, into the project's fastlane folders. Replaces the last ones. This is the simple style; the AI style is in the Marquelind window.",)"
       R"("inputSchema":{"properties":{"project":)" + kString +
       R"(},"required":["project"],"type":"object"},"name":"generate_screenshots"},)";
  // The last descriptor, hence no comma after it. The enum keeps the order ios, aab, apk.
  s += R"({"description":"Runs a build, as the Build step does: ios (a signed IPA for the App Store, on a Mac with Xcode), aab (a signed bundle for Google Play) or apk (for a test device). Takes several minutes. After a release build the build number goes up when auto-increment is on.",)"
       R"("inputSchema":{"properties":{"project":)" + kString +
       R"(,"target":{"enum":["ios","aab","apk"],"type":"string"}},"required":["project","target"],"type":"object"},"name":"build"})";
  s += "]";
  return s;
}

TEST(McpCatalogue, MatchesThePublishedToolListByteForByte) {
  const std::string expected = expected_catalogue();
  const std::string first = mcp_tool_catalogue().dump();
  EXPECT_EQ(first, expected);
  // A second call must give the same text, so building the catalogue may not depend on earlier
  // calls.
  EXPECT_EQ(mcp_tool_catalogue().dump(), first);
}

TEST(McpCatalogue, EveryDescriptorHasOnlyTheThreeMembers) {
  const McpJson tools = mcp_tool_catalogue();
  // Asserted before the loop, because the loop would pass without checking anything on an empty
  // list.
  ASSERT_EQ(tools.size(), 9u);
  for (const McpJson& t : tools) {
    EXPECT_EQ(t.size(), 3u) << t["name"];
    EXPECT_EQ(t["inputSchema"]["type"], "object") << t["name"];
    // Compares two truth values, so it fails both when list_projects gains a required list and
    // when another tool loses its own.
    EXPECT_EQ(t["inputSchema"].contains("required"), t["name"] != "list_projects") << t["name"];
  }
}

}  // namespace
}  // namespace mq
