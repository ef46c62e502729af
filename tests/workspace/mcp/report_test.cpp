/*
 * Checks the JSON report of a project: its whole content for two projects, the trimming of store
 * texts to one language, and the reply line that carries it to an MCP client. The fixture saves
 * settings, project states, key files and a .env under a temporary folder and fixes the clock, so
 * a report can be compared as one text. Some tests build the report directly with an in-memory
 * credential store; others go through run_mcp_tool, which takes just a tool name and JSON
 * arguments. A state changed in memory must therefore be saved before a tool can see it.
 */
#include "src/workspace/mcp/report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/credentials.h"
#include "src/core/civil_time.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/mcp/tools.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The build file's age is worked out against this moment, so "2 h ago" in the expected text holds
// on whatever day the test runs.
constexpr std::int64_t kNow = 1'750'000'000;

// Two projects under one HOME: an Android app with everything filled in (signing
// from its .env), and a desktop app whose keystore password is in the credential
// store.
class ProjectReport : public test::McpHome {
 protected:
  ScopedClock clock{kNow};
  platform::InMemoryCredentialStore store;
  fs::path android = dir / "apps" / "android";
  fs::path desk = dir / "apps" / "desk";

  // project_report receives just a folder and a credential store, so the settings and both project
  // states have to be on disk before a test body starts. The keystore is written first because its
  // path goes into the settings, the .env and the name of the stored secret.
  void SetUp() override {
    const fs::path keystore = dir.write("keys/upload.jks", "jks");
    dir.write("keys/play.json", "{}");
    Settings settings = load_settings();
    settings.apple_identity = "Apple Distribution: Demo";
    settings.android_keystore_path = keystore.string();
    settings.recent_projects = {android.string(), desk.string()};
    ASSERT_TRUE(save_settings(settings).ok());

    ProjectState a = default_project_state();
    a.app_name = "Demo";
    a.project_slug = "demo";
    a.android_bundle_id = "com.example.demo";
    a.platform_type = PlatformType::Android;
    a.version = "1.4.0";
    a.ios_build_number = 3;
    a.android_version_code = 17;
    a.auto_increment_build = false;
    a.exempt_encryption = true;
    a.play_track = "beta";
    a.play_release_status = "completed";
    a.primary_color = "#112233";
    a.secondary_color = "#445566";
    a.support_url = "https://example.com/help";
    a.android_key_alias = "upload";
    // "xx" gets no name, sources or texts: its language name is reported as "", its screens as []
    // and its store text as the empty form.
    a.locales = {"en-US", "fr-FR", "xx"};
    // One source for each kind of path: a file that exists, a file that was never written, and a
    // folder. The report marks the first alone as existing, so a folder does not pass for a
    // screenshot.
    a.locale_sources["en-US"] = {dir.write("shots/one.png", "png").string(),
                                 (dir / "shots" / "deleted.png").string(),
                                 (dir / "shots").string()};
    // Five texts meet three sources. The screens follow the sources, so T4 and T5 do not appear in
    // the report.
    for (int i = 1; i <= 5; ++i) {
      a.locale_texts["en-US"].push_back({fmt::format("T{}", i), fmt::format("S{}", i)});
    }
    // The reverse case: two sources and one text, so screen 2 is listed with an empty title and
    // subtitle.
    a.locale_sources["fr-FR"] = {dir.write("shots/fr1.png", "png").string(),
                                 dir.write("shots/fr2.png", "png").string()};
    a.locale_texts["fr-FR"] = {{"Un", ""}};
    // The description is 8 code points but 14 bytes in UTF-8 (3 ASCII letters, 2 bytes, a space, 3
    // bytes, a space, 4 bytes). The report must say 8 chars, which tells counting characters from
    // counting bytes.
    a.store_texts["en-US"] = StoreText{"Caf\u00E9 \u2615 \U0001F389", "k1,k2", "", "", ""};
    // "tr" is not among the locales, so this text must stay out of the report even though it is
    // saved.
    a.store_texts["tr"] = StoreText{"Bir uygulama", "", "", "", ""};
    // Twelve records are stored from day 12 down to day 1. The report keeps the first ten in
    // stored order, days 12 to 3.
    for (int i = 12; i >= 1; --i) {
      a.releases.push_back(
          ReleaseRecord{fmt::format("2025-01-{:02} 10:00", i), "android", "1.4.0",
                        static_cast<std::uint32_t>(i), "upload"});
    }
    // Two entries give screenshots_generated 2. Nothing creates these paths, so the count comes
    // from the saved list and not from files on disk.
    a.output_paths = {{"Phone [en-US] #1", "/x/1.png"}, {"Phone [en-US] #2", "/x/2.png"}};
    fs::create_directories(android);
    ASSERT_TRUE(save_project_state(android, a).ok());
    // The keystore path equals the one in the settings, yet the report must credit the .env for
    // it. Of the three App Store keys just the key ID is given, so that group shows one passing
    // and two failing checks.
    dir.write("apps/android/.env",
              "ANDROID_KEYSTORE_PATH=" + keystore.string() +
                  "\nANDROID_KEYSTORE_PASSWORD=hunter2-secret\n"
                  "APP_STORE_CONNECT_API_KEY_KEY_ID=ABCDEFGHIJ\n"
                  "GOOGLE_PLAY_JSON_KEY=" + (dir / "keys" / "play.json").string() + "\n");
    // The build is dated 7300 seconds before the fixed clock. 7300 / 3600 is a little over 2,
    // which the report gives as "2 h ago".
    const fs::path aab = dir.write("apps/android/app-release.aab", "aab");
    fs::last_write_time(aab, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                                 std::chrono::seconds(kNow - 7300))));

    // The desktop project gets no .env, so its keystore comes from the settings and its password
    // from the credential store. Fields not set here show the defaults in its report, such as the
    // "internal" track.
    ProjectState d = default_project_state();
    d.app_name = "Desk";
    d.project_slug = "desk";
    d.platform_type = PlatformType::Desktop;
    d.version = "1.0";
    d.ios_build_number = 1;
    d.android_version_code = 1;
    fs::create_directories(desk);
    ASSERT_TRUE(save_project_state(desk, d).ok());
    // The entry is keyed by the keystore's path, and both projects use the same keystore. The
    // Android report must still name the .env as the password's place, so the .env comes before
    // the store.
    ASSERT_TRUE(store.write_secret("Framequill", "android-keystore:" + keystore.string(), "pw").ok());
  }

  // Puts the real temporary folder in place of each $DIR, as that path differs between runs.
  std::string expected(std::string text) const { return replace_all(text, "$DIR", dir.path().string()); }
};

// What a listed language without stored texts reports: every field is present with a zero count,
// its limit and an empty text.
const char* const kEmptyStoreText =
    R"x({"description":{"chars":0,"limit":4000,"text":""},"keywords":{"chars":0,"limit":100,"text":""},)x"
    R"x("promo_text":{"chars":0,"limit":170,"text":""},"short_description":{"chars":0,"limit":80,"text":""},)x"
    R"x("whats_new":{"chars":0,"limit":4000,"text":""}})x";

TEST_F(ProjectReport, AndroidProjectReportsEverythingInKeyOrder) {
  std::string releases;
  // Stops at 3 because the report holds the ten leading records of the twelve saved.
  for (int i = 12; i >= 3; --i) {
    releases += fmt::format(
        R"x({}{{"action":"upload","at":"2025-01-{:02} 10:00","build":{},"platform":"android","version":"1.4.0"}})x",
        releases.empty() ? "" : ",", i, i);
  }
  const std::string want = expected(
      R"x({"android_package":"com.example.demo","android_version_code":17,"app_name":"Demo",)x"
      R"x("auto_increment_build":false,"build_readiness":{"aab":"ready","apk":"ready"},)x"
      R"x("builds_made":{"aab":{"made":"2 h ago","path":"$DIR/apps/android/app-release.aab"},"apk":null,"ipa":null},)x"
      R"x("credentials":{"android_upload_key":[{"check":"Upload keystore","detail":"$DIR/keys/upload.jks (from .env)","ok":true},)x"
      R"x({"check":"Keystore password","detail":"In the project's .env \u2014 the system keyring is safer","ok":true}],)x"
      R"x("app_store":[{"check":"Key ID","detail":"APP_STORE_CONNECT_API_KEY_KEY_ID is set","ok":true},)x"
      R"x({"check":"Issuer ID","detail":"APP_STORE_CONNECT_API_KEY_ISSUER_ID is not set","ok":false},)x"
      R"x({"check":"Private key (.p8)","detail":"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH is not set","ok":false}],)x"
      R"x("apple_identity":"Apple Distribution: Demo",)x"
      R"x("google_play":[{"check":"Service-account JSON","detail":"$DIR/keys/play.json","ok":true}],)x"
      R"x("provisioning_profile":""},)x"
      R"x("exempt_encryption":true,"ios_build_number":3,"ios_bundle_id":"",)x"
      R"x("languages":[{"code":"en-US","name":"English"},{"code":"fr-FR","name":"French"},{"code":"xx","name":""}],)x"
      R"x("platform":"Android","play_release_status":"completed","play_track":"beta","primary_color":"#112233",)x"
      R"x("project":"$DIR/apps/android","project_slug":"demo","releases":[)x" + releases + R"x(],)x"
      R"x("screens":{"en-US":[{"exists":true,"path":"$DIR/shots/one.png","screen":1,"subtitle":"S1","title":"T1"},)x"
      R"x({"exists":false,"path":"$DIR/shots/deleted.png","screen":2,"subtitle":"S2","title":"T2"},)x"
      R"x({"exists":false,"path":"$DIR/shots","screen":3,"subtitle":"S3","title":"T3"}],)x"
      R"x("fr-FR":[{"exists":true,"path":"$DIR/shots/fr1.png","screen":1,"subtitle":"","title":"Un"},)x"
      R"x({"exists":true,"path":"$DIR/shots/fr2.png","screen":2,"subtitle":"","title":""}],"xx":[]},)x"
      R"x("screenshots_generated":2,"secondary_color":"#445566",)x"
      R"x("store_text":{"en-US":{"description":{"chars":8,"limit":4000,"text":"Caf\u00E9 \u2615 \ud83c\udf89"},)x"
      R"x("keywords":{"chars":5,"limit":100,"text":"k1,k2"},"promo_text":{"chars":0,"limit":170,"text":""},)x"
      R"x("short_description":{"chars":0,"limit":80,"text":""},"whats_new":{"chars":0,"limit":4000,"text":""}},)x"
      R"x("fr-FR":)x" + std::string(kEmptyStoreText) + R"x(,"xx":)x" + kEmptyStoreText + R"x(},)x"
      R"x("support_url":"https://example.com/help","version":"1.4.0"})x");
  auto report = project_report(android, store);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->dump(), McpJson::parse(want).dump());
  // The report says where the password was found; its value must not leak into any field.
  EXPECT_EQ(report->dump().find("hunter2"), std::string::npos);
}

TEST_F(ProjectReport, DesktopProjectHasNoBuildReadinessAndItsPasswordInTheStore) {
  // A desktop project has an empty build_readiness, but builds_made keeps its three keys as null
  // and the mobile credential checks are still listed.
  const std::string want = expected(
      R"x({"android_package":"","android_version_code":1,"app_name":"Desk","auto_increment_build":true,)x"
      R"x("build_readiness":{},"builds_made":{"aab":null,"apk":null,"ipa":null},)x"
      R"x("credentials":{"android_upload_key":[{"check":"Upload keystore","detail":"$DIR/keys/upload.jks","ok":true},)x"
      R"x({"check":"Keystore password","detail":"In the system keyring","ok":true}],)x"
      R"x("app_store":[{"check":"Key ID","detail":"APP_STORE_CONNECT_API_KEY_KEY_ID is not set","ok":false},)x"
      R"x({"check":"Issuer ID","detail":"APP_STORE_CONNECT_API_KEY_ISSUER_ID is not set","ok":false},)x"
      R"x({"check":"Private key (.p8)","detail":"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH is not set","ok":false}],)x"
      R"x("apple_identity":"Apple Distribution: Demo",)x"
      R"x("google_play":[{"check":"Service-account JSON","detail":"GOOGLE_PLAY_JSON_KEY is not set","ok":false}],)x"
      R"x("provisioning_profile":""},)x"
      R"x("exempt_encryption":false,"ios_build_number":1,"ios_bundle_id":"",)x"
      R"x("languages":[{"code":"en-US","name":"English"}],"platform":"Desktop","play_release_status":"draft",)x"
      R"x("play_track":"internal","primary_color":"#3B82F6","project":"$DIR/apps/desk","project_slug":"desk",)x"
      R"x("releases":[],"screens":{"en-US":[]},"screenshots_generated":0,"secondary_color":"#FFFFFF",)x"
      R"x("store_text":{"en-US":)x" + std::string(kEmptyStoreText) + R"x(},"support_url":"","version":"1.0"})x");
  auto report = project_report(desk, store);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->dump(), McpJson::parse(want).dump());
}

TEST_F(ProjectReport, BuildReadinessFollowsThePlatform) {
  struct Case {
    PlatformType platform;
    std::vector<std::string> builds;
  };
  // The build names are in the order the report gives its keys, since the vectors are compared
  // element by element.
  for (const Case& c : {Case{PlatformType::Desktop, {}}, Case{PlatformType::Ios, {"ios"}},
                        Case{PlatformType::Android, {"aab", "apk"}},
                        Case{PlatformType::IosAndroid, {"aab", "apk", "ios"}}}) {
    // Loaded afresh for each case, so one platform does not carry over into the next. The snapshot
    // takes the state as an argument, so nothing has to be saved.
    ProjectState s = load_project_state(android);
    s.platform_type = c.platform;
    const McpJson report = project_snapshot_json(android, s, load_settings(), store);
    std::vector<std::string> keys;
    // Collects the keys alone: which builds are listed depends on the platform, while their
    // readiness values are not compared here.
    for (const auto& [key, value] : report["build_readiness"].items()) {
      (void)value;
      keys.push_back(key);
    }
    EXPECT_EQ(keys, c.builds) << static_cast<int>(c.platform);
  }
}

TEST_F(ProjectReport, APathCutShortByANulByteDoesNotExist) {
  ProjectState s = load_project_state(android);
  const std::string shot = dir.write("shots/nul.png", "png").string();
  // The length of 5 is needed: without it the string would end at the NUL and both entries would
  // be the same path. A C file call stops at the NUL and would find the existing nul.png, so the
  // second entry must be refused before such a call.
  s.locale_sources["en-US"] = {shot, shot + std::string("\0.png", 5)};
  const McpJson report = project_snapshot_json(android, s, load_settings(), store);
  EXPECT_EQ(report["screens"]["en-US"][0]["exists"], true);
  EXPECT_EQ(report["screens"]["en-US"][1]["exists"], false);
}

TEST_F(ProjectReport, FullStoreTextOnlyForTheLanguageAsked) {
  const McpJson report = *project_report(android, store);
  // Lists the languages whose description still has its text, taking that field as the sign for
  // the whole language.
  auto texts_kept = [](const McpJson& r) {
    std::vector<std::string> kept;
    for (const auto& [code, fields] : r["store_text"].items()) {
      if (fields["description"].contains("text")) kept.push_back(code);
    }
    return kept;
  };
  // The code must match exactly: another letter case, an unlisted language or no language at all
  // leaves no full text.
  EXPECT_EQ(texts_kept(add_full_store_text(report, "fr-FR")), std::vector<std::string>{"fr-FR"});
  EXPECT_EQ(texts_kept(add_full_store_text(report, "FR-fr")), std::vector<std::string>{});
  EXPECT_EQ(texts_kept(add_full_store_text(report, "de")), std::vector<std::string>{});
  EXPECT_EQ(texts_kept(add_full_store_text(report, std::nullopt)), std::vector<std::string>{});
  const McpJson stripped = add_full_store_text(report, "en-US");
  EXPECT_EQ(stripped["store_text"]["en-US"]["keywords"]["text"], "k1,k2");
  // Trimming takes away the text but keeps the count and limit, so a client can still see which
  // fields are filled.
  EXPECT_EQ(stripped["store_text"]["xx"]["keywords"].dump(), R"x({"chars":0,"limit":100})x");
  EXPECT_EQ(stripped["languages"], report["languages"]);
  // Something that is not a report comes back unchanged.
  EXPECT_EQ(add_full_store_text(McpJson{{"store_text", 5}}, std::nullopt).dump(), R"x({"store_text":5})x");
}

// A reply carries the report as the text the server writes straight away; it must
// be byte for byte the reply the report's value gives.
TEST_F(ProjectReport, TheReplysTextIsTheReportValuesText) {
  ToolCall call;
  call.id = 3;
  for (const fs::path& project : {android, desk}) {
    // Null stands for a call without the argument, which the next lines leave out altogether. The
    // number covers an argument of the wrong type, which the tool accepts but ignores.
    for (const McpJson& language : {McpJson(nullptr), McpJson("en-US"), McpJson("fr-FR"), McpJson(5)}) {
      McpJson arguments{{"project", project.string()}};
      if (!language.is_null()) arguments["language"] = language;
      const ToolResult value = run_mcp_tool("get_project", arguments);
      ASSERT_TRUE(value.ok()) << value.error();
      call.name = "get_project";
      call.arguments = arguments;
      EXPECT_EQ(run_mcp_tool_reply_line(call), tool_reply_line(call, value))
          << project << " " << language.dump();
    }
  }
  // Failures must match too: a relative path, and a folder that the fixture does not create. The
  // results go straight into tool_reply_line, without the ok() check used above.
  for (const McpJson& arguments :
       {McpJson{{"project", "relative"}}, McpJson{{"project", (dir / "none").string()}}}) {
    call.name = "get_project";
    call.arguments = arguments;
    EXPECT_EQ(run_mcp_tool_reply_line(call),
              tool_reply_line(call, run_mcp_tool("get_project", arguments)))
        << arguments.dump();
  }
}

// A cloned project file may list language codes holding quotes, backslashes or
// control characters. The report keys its screens and store texts by those codes:
// the reply line stays one valid JSON-RPC message, and the tools that answer with
// the report succeed after their save instead of failing to read their own text.
TEST_F(ProjectReport, LanguageCodesFromTheFileAreEscapedAsKeys) {
  // Pasted unescaped, the first code would close its own key and add another member, giving JSON
  // that may still parse but with the wrong keys. The others hold a backslash, a tab and a line
  // feed, which JSON does not allow raw in a string.
  const std::vector<std::string> hostile = {"de\"}, \"x\": {\"y", "a\\b", "tab\there\n"};
  ProjectState s = load_project_state(android);
  for (const std::string& code : hostile) {
    s.locales.push_back(code);
    s.store_texts[code] = StoreText{"text of " + code, "", "", "", ""};
  }
  ASSERT_TRUE(save_project_state(android, s).ok());

  ToolCall call;
  call.id = 9;
  call.name = "get_project";
  // Asks for the first of these codes, so it has to match as an argument as well as serve as a
  // key.
  call.arguments = McpJson{{"project", android.string()}, {"language", hostile[0]}};
  const std::string line = run_mcp_tool_reply_line(call);
  // With false as the last argument the parser returns a discarded value instead of throwing, so a
  // broken line fails the assertion and is printed.
  const McpJson reply = McpJson::parse(line, nullptr, false);
  ASSERT_FALSE(reply.is_discarded()) << line;
  ASSERT_FALSE(reply["result"]["isError"].get<bool>()) << line;
  EXPECT_EQ(line, tool_reply_line(call, run_mcp_tool("get_project", call.arguments)));
  // The report travels as a string inside the reply, so it needs a second parse, and its keys were
  // escaped twice on the way.
  const McpJson report = McpJson::parse(reply["result"]["content"][0]["text"].get<std::string>());
  for (const std::string& code : hostile) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(report["screens"].contains(code));
    EXPECT_TRUE(report["store_text"].contains(code));
  }
  EXPECT_EQ(report["store_text"][hostile[0]]["description"]["text"], "text of " + hostile[0]);
  EXPECT_EQ(report["screens"].size(), 6u);  // en-US, fr-FR, xx and the three above

  // set_app saves and then answers with the report. Both the answer and the reloaded file are
  // checked, since a failure after the save would report an error for a change that was made.
  const ToolResult edited =
      run_mcp_tool("set_app", McpJson{{"project", android.string()}, {"app_name", "Renamed"}});
  ASSERT_TRUE(edited.ok()) << edited.error();
  EXPECT_EQ((*edited)["app_name"], "Renamed");
  EXPECT_EQ(load_project_state(android).app_name, "Renamed");
}

TEST_F(ProjectReport, GetProjectToolTakesTheLanguageOnlyAsText) {
  // Turns a failure into a JSON string of its message, so results and errors can be compared the
  // same way.
  auto tool = [&](McpJson arguments) {
    ToolResult r = run_mcp_tool("get_project", arguments);
    return r ? *r : McpJson(r.error());
  };
  const McpJson fr = tool({{"project", android.string()}, {"language", "en-US"}});
  EXPECT_EQ(fr["store_text"]["en-US"]["description"]["text"], "Caf\u00E9 \u2615 \U0001F389");
  // A language that is not a string counts as none given: the call succeeds and the texts are left
  // out.
  const McpJson number = tool({{"project", android.string()}, {"language", 5}});
  EXPECT_FALSE(number["store_text"]["en-US"]["description"].contains("text"));
  // The code is not trimmed, so a leading space makes it match no language.
  const McpJson padded = tool({{"project", android.string()}, {"language", " en-US"}});
  EXPECT_FALSE(padded["store_text"]["en-US"]["description"].contains("text"));
  EXPECT_EQ(tool({{"project", "relative"}}), McpJson("project must be an absolute path"));
}

}  // namespace
}  // namespace mq
