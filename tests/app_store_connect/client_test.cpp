// The shared App Store Connect operations against a loopback App Store Connect.
#include "src/app_store_connect/client.h"

#include <gtest/gtest.h>

#include "src/core/log.h"
#include "src/workspace/stores/store_endpoints.h"
#include "tests/support/store_fake.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq {
namespace {

using test::StoreServer;

// GoogleTest builds a new fixture for each test, so replies set and requests recorded in one test
// never reach another.
class AppStoreConnectClient : public ::testing::Test {
 protected:
  test::StoreFake server_;
};

TEST_F(AppStoreConnectClient, FindsTheAppByItsBundleId) {
  // The filter also matches ids that contain the bundle id: only the exact one counts.
  server_.replies({StoreServer::json(
      200, R"({"data":[{"id":"77","type":"apps","attributes":{"bundleId":"com.example.app.widget"}},
                       {"id":"78","attributes":{}},
                       {"id":"1234","type":"apps","attributes":{"bundleId":"com.example.app"}},
                       {"id":"9","attributes":{"bundleId":"com.example.app"}}]})")});
  // App 78 has no bundleId and must be passed over without failing the lookup. Apps 1234 and 9
  // both match exactly, so the answer 1234 shows that the first exact match in reply order wins.
  Result<std::string> got = test::run_task([] { return find_app_by_bundle_id("tok", "com.example.app"); });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "1234");
  auto seen = server_.seen();
  // One request is enough: the answer comes out of the list reply itself, with no further request
  // per app.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/apps");
  // The query is compared as a multimap of decoded values, so the order of the parameters in the
  // URL doesn't matter.
  EXPECT_EQ(seen[0].query, (std::multimap<std::string, std::string>{{"fields[apps]", "bundleId"},
                                                                      {"filter[bundleId]", "com.example.app"}}));
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
}

TEST_F(AppStoreConnectClient, AppLookupFailures) {
  struct Case {
    StoreServer::Reply reply;
    std::string error;
  };
  // An errors list fails the lookup even under HTTP 200, and an entry with neither title nor
  // detail leaves nothing after the colon. In the last two cases an app is listed but doesn't
  // count: the id 5 is a number where a string is needed, and "a b&c.more" only begins with the
  // wanted bundle id.
  const Case cases[] = {
      // An errors list is reported without the status, whatever it is.
      {StoreServer::json(401, R"({"errors":[{"title":"Not authorized","detail":"Bad token"}]})"),
       "Not authorized: Bad token"},
      {StoreServer::json(200, R"({"errors":[{"code":"X"}]})"), "App Store Connect error: "},
      {StoreServer::json(200, R"({"data":[]})"), "App with bundle ID 'a b&c' not found in App Store Connect"},
      {StoreServer::json(200, R"({"data":[{"id":5,"attributes":{"bundleId":"a b&c"}}]})"),
       "App with bundle ID 'a b&c' not found in App Store Connect"},
      {StoreServer::json(200, R"({"data":[{"id":"5","attributes":{"bundleId":"a b&c.more"}}]})"),
       "App with bundle ID 'a b&c' not found in App Store Connect"},
  };
  for (const Case& c : cases) {
    // Each round sets its own single reply, because all cases share the fixture's server.
    server_.replies({c.reply});
    Result<std::string> got = test::run_task([] { return find_app_by_bundle_id("tok", "a b&c"); });
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  // The bundle id is one query value, encoded.
  EXPECT_EQ(server_.seen().back().query.find("filter[bundleId]")->second, "a b&c");

  // A 200 reply that isn't JSON is an error of its own, not "not found". Only the start of the
  // message is compared (rfind at position 0 is a prefix test), as the rest depends on the
  // parser's wording.
  server_.replies({StoreServer::text(200, "<html>")});
  Result<std::string> html = test::run_task([] { return find_app_by_bundle_id("tok", "x"); });
  EXPECT_EQ(html.error().rfind("error decoding response body: ", 0), 0u) << html.error();
}

TEST_F(AppStoreConnectClient, VersionsComeNewestFirstByTheirCreationTime) {
  struct Case {
    std::string reply;
    std::vector<std::string> ids;
  };
  // In the first case 03:00 at -08:00 is 11:00 UTC, later than 10:00Z, so "new" comes first
  // although its text sorts before "old". The second mixes fractional seconds, "Z" and "+00:00",
  // and puts "b", which has no date, last. "yesterday" can't be read as a time and counts as
  // undated. The last case shows that an errors list under HTTP 200 gives an empty list here,
  // whereas find_app_by_bundle_id turns it into an error.
  const Case cases[] = {
      // The reply comes in no particular order: the creation times decide, offsets counted.
      {R"({"data":[{"id":"old","attributes":{"createdDate":"2024-01-01T10:00:00Z"}},
                   {"id":"new","attributes":{"createdDate":"2024-01-01T03:00:00-08:00"}}]})",
       {"new", "old"}},
      {R"({"data":[{"id":"a","attributes":{"createdDate":"2023-05-01T00:00:00.000+00:00"}},
                   {"id":"b","attributes":{}},
                   {"id":"c","attributes":{"createdDate":"2024-05-01T00:00:00.123Z"}}]})",
       {"c", "a", "b"}},
      // Undated ones keep their order after the dated; entries without an id are left out.
      {R"({"data":[{"id":"u1"},{"id":7},{"id":"u2","attributes":{"createdDate":"yesterday"}},
                   {"id":"d","attributes":{"createdDate":"2020-01-01T00:00:00Z"}}]})",
       {"d", "u1", "u2"}},
      {R"({"data":[]})", {}},
      {R"({"errors":[{"title":"x"}]})", {}},
  };
  for (const Case& c : cases) {
    // Replies are set by operation name here, so the case doesn't depend on how many requests came
    // before it.
    server_.on("apps.appStoreVersions", {StoreServer::json(200, c.reply)});
    Result<std::vector<AppStoreVersion>> got = test::run_task([] { return list_ios_versions("tok", "app1"); });
    ASSERT_TRUE(got.ok()) << got.error();
    std::vector<std::string> ids;
    for (const AppStoreVersion& v : *got) ids.push_back(v.id);
    // The vectors are compared element by element, so this checks the order as well as which
    // versions were kept.
    EXPECT_EQ(ids, c.ids) << c.reply;
  }
  auto seen = server_.seen();
  // The requested fields are the ones the callers work with: the version string and state decide
  // which version to edit, and the creation date decides the order.
  EXPECT_EQ(seen[0].path, "/v1/apps/app1/appStoreVersions");
  EXPECT_EQ(seen[0].query, (std::multimap<std::string, std::string>{
                                {"fields[appStoreVersions]", "versionString,appStoreState,createdDate"},
                                {"filter[platform]", "IOS"},
                                {"limit", "200"}}));
}

// choose_ios_version works on a list already in memory and sends nothing, so these cases need no
// fake store.
TEST(VersionChoice, OpenVersionsAreEditedLiveOnesNever) {
  using V = AppStoreVersion;
  // There are three outcomes: edit names the version to change, a refusal says why nothing may be
  // done, and with neither of them a new version is to be created.
  struct Case {
    std::string what;
    // The order is part of the input: list_ios_versions delivers newest first, and the choice
    // takes the first open entry it meets.
    std::vector<V> newest_first;
    std::string version;
    std::optional<std::string> edit;  // none: created, unless refused
    std::string refusal;
  };
  const V live10{"v10", "1.0", "READY_FOR_SALE"};
  // A live version blocks only its own string: 1.0 live refuses 1.0 but lets 1.1 be created. A
  // version in review blocks every string, so 1.2 is refused while 1.1 waits. An open version is
  // taken whatever its string, even when a live one is newer, as with "r" behind v10. A state in
  // lower case is not recognised as open, and REPLACED_WITH_NEW_VERSION counts as neither open nor
  // live, so 0.8 may be created again.
  const Case cases[] = {
      {"no version at all", {}, "1.0", std::nullopt, ""},
      {"1.0 live, the project at 1.1", {live10}, "1.1", std::nullopt, ""},
      {"1.0 live, the project still at 1.0", {live10}, "1.0", std::nullopt,
       "1.0 is already live in the App Store — raise the version in the Version step first"},
      {"an open version above the live one", {{"v11", "1.1", "PREPARE_FOR_SUBMISSION"}, live10}, "1.1", "v11", ""},
      {"an open version under another string", {{"v11", "1.0.1", "DEVELOPER_REJECTED"}, live10}, "1.2", "v11", ""},
      {"every open state", {{"m", "1.1", "METADATA_REJECTED"}, {"i", "1.1", "INVALID_BINARY"}}, "1.1", "m", ""},
      {"the newest open one, not the newest", {live10, {"r", "0.9", "REJECTED"}}, "1.1", "r", ""},
      {"a version in review", {{"w", "1.1", "WAITING_FOR_REVIEW"}, live10}, "1.2", std::nullopt,
       "1.1 is already in review"},
      {"in review, by App Review", {{"i", "1.1", "IN_REVIEW"}}, "1.1", std::nullopt, "1.1 is already in review"},
      {"states are written in capitals", {{"x", "1.1", "prepare_for_submission"}}, "1.1", std::nullopt, ""},
      {"an older version than the live one",
       {{"v9", "0.9", "READY_FOR_SALE"}, {"r", "0.8", "REPLACED_WITH_NEW_VERSION"}},
       "0.8",
       std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    VersionChoice got = choose_ios_version(c.newest_first, c.version);
    EXPECT_EQ(got.refusal, c.refusal) << c.what;
    // Only the id of the chosen version is compared, and it is read only when there is a choice,
    // so "none" matches std::nullopt.
    EXPECT_EQ(got.edit ? std::optional<std::string>(got.edit->id) : std::nullopt, c.edit) << c.what;
  }
}

// This runs the whole path: list the versions, choose one, then create, rename, reuse or refuse.
// The cases check the result and also which requests were sent, since a refusal must come before
// any write.
TEST_F(AppStoreConnectClient, TheProjectsVersionIsCreatedRenamedOrRefused) {
  using Ops = std::vector<std::string>;
  struct Case {
    std::string what;
    std::string versions;  // the list reply's data
    std::string version;
    // Holds either the expected version id or the expected error, and the loop below branches on
    // which one it is.
    Result<std::string> id;
    // The string the version had before it was renamed; none when it was created or already had
    // the right string.
    std::optional<std::string> renamed_from;
    // The store operations in the order they must arrive. A lone "apps.appStoreVersions" means
    // that the store was only read.
    Ops ops;
  };
  const Case cases[] = {
      {"1.0 live, none editable: 1.1 is created",
       R"([{"id":"v10","attributes":{"versionString":"1.0","appStoreState":"READY_FOR_SALE"}}])", "1.1",
       std::string("new-v"), std::nullopt, {"apps.appStoreVersions", "appStoreVersions.create"}},
      {"the project's version is the live one: refused before any write",
       R"([{"id":"v10","attributes":{"versionString":"1.0","appStoreState":"READY_FOR_SALE"}}])", "1.0",
       make_error("1.0 is already live in the App Store — raise the version in the Version step first"), std::nullopt,
       {"apps.appStoreVersions"}},
      {"an editable version of another string takes the project's",
       R"([{"id":"v10","attributes":{"versionString":"1.0","appStoreState":"READY_FOR_SALE",
                                     "createdDate":"2025-01-01T00:00:00Z"}},
           {"id":"v11","attributes":{"versionString":"1.0.1","appStoreState":"REJECTED",
                                     "createdDate":"2025-06-01T00:00:00Z"}}])",
       "1.1", std::string("v11"), std::string("1.0.1"), {"apps.appStoreVersions", "appStoreVersions.update"}},
      {"an editable version of the project's string is used as it is",
       R"([{"id":"v11","attributes":{"versionString":"1.1","appStoreState":"PREPARE_FOR_SUBMISSION"}}])", "1.1",
       std::string("v11"), std::nullopt, {"apps.appStoreVersions"}},
      {"a version in review: nothing is written",
       R"([{"id":"v11","attributes":{"versionString":"1.1","appStoreState":"IN_REVIEW"}}])", "1.2",
       make_error("1.1 is already in review"), std::nullopt, {"apps.appStoreVersions"}},
  };
  // One list collects the log lines of all the cases, so the check at the end also proves that
  // renaming, reusing and refusing log nothing.
  std::vector<std::string> events;
  set_log_sink([&](LogLevel, std::string_view target, std::string_view message) {
    events.push_back(std::string(target) + ": " + std::string(message));
  });
  for (const Case& c : cases) {
    // A new fake for each case keeps operations() down to the requests of that case.
    test::StoreFake fake;
    // All three replies are set for every case, including operations the case must not reach. A
    // wrong write would then show up in the operations list.
    fake.on("apps.appStoreVersions", {StoreServer::json(200, R"({"data":)" + c.versions + "}")});
    fake.on("appStoreVersions.create", {StoreServer::json(201, R"({"data":{"id":"new-v"}})")});
    fake.on("appStoreVersions.update", {StoreServer::json(200, R"({"data":{"id":"v11"}})")});
    const std::string version = c.version;
    Result<IosVersion> got = test::run_task([&] { return find_or_create_ios_version("tok", "app1", version); });
    EXPECT_EQ(fake.operations(), c.ops) << c.what;
    // A case that expects an error ends here: the operations check above has already shown that
    // nothing was written, so there are no bodies to look at.
    if (!c.id) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.id.error()) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->id, *c.id) << c.what;
    EXPECT_EQ(got->renamed_from, c.renamed_from) << c.what;
    // This loop has no rounds when nothing was renamed; the operations check is what guarantees
    // that the request was sent. The body is compared as parsed JSON, so key order doesn't count,
    // and it must carry only the version string.
    for (const test::FakeRequest& r : fake.seen("appStoreVersions.update")) {
      EXPECT_EQ(StoreJson::parse(r.body),
                StoreJson::parse(R"({"data":{"type":"appStoreVersions","id":"v11",
                                             "attributes":{"versionString":"1.1"}}})"))
          << c.what;
    }
    // Here the body is compared as text, so the key order counts too: attributes, relationships,
    // type.
    for (const test::FakeRequest& r : fake.seen("appStoreVersions.create")) {
      EXPECT_EQ(r.body, R"({"data":{"attributes":{"platform":"IOS","versionString":")" + version +
                            R"("},"relationships":{"app":{"data":{"id":"app1","type":"apps"}}},)"
                            R"("type":"appStoreVersions"}})")
          << c.what;
    }
  }
  set_log_sink(nullptr);
  // Only the first case creates a version, hence exactly one line.
  EXPECT_EQ(events,
            (std::vector<std::string>{"app_store_connect: No editable iOS version found; creating v1.1 via ASC API"}));
}

TEST_F(AppStoreConnectClient, AVersionIsCreatedWhenThereIsNone) {
  // The replies are used in turn: the empty list answers the lookup, the 201 answers the creation.
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(201, R"({"data":{"id":"new-v"}})")});
  // An empty version string falls back to 1.0, as the body of the creation request below shows.
  Result<IosVersion> got = test::run_task([] { return find_or_create_ios_version("tok", "app1", ""); });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->id, "new-v");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/v1/appStoreVersions");
  EXPECT_EQ(seen[1].authorization, "Bearer tok");
  EXPECT_EQ(seen[1].content_type, "application/json");
  EXPECT_EQ(seen[1].body,
            R"({"data":{"attributes":{"platform":"IOS","versionString":"1.0"},)"
            R"("relationships":{"app":{"data":{"id":"app1","type":"apps"}}},"type":"appStoreVersions"}})");

  // A refused creation quotes the store's reply.
  const std::string other = R"({"errors":[{"code":"FORBIDDEN_ERROR"},{"code":7}]})";
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(403, other)});
  Result<IosVersion> refused = test::run_task([] { return find_or_create_ios_version("tok", "app1", "2.1"); });
  EXPECT_EQ(refused.error(), "Failed to find or create version: " + other);
}

TEST_F(AppStoreConnectClient, ErrorCodesSkipEntriesWithoutAStringCode) {
  StoreJson errors = StoreJson::parse(R"([{"code":"A"},{"title":"x"},{"code":1},{"code":"B"}])");
  EXPECT_EQ(error_codes(errors), (std::vector<std::string>{"A", "B"}));
  // An object in place of a list gives no codes rather than an error.
  EXPECT_TRUE(error_codes(StoreJson::object()).empty());
}

TEST_F(AppStoreConnectClient, UpdatesOneLocalization) {
  server_.replies({StoreServer::json(200, R"({"data":{}})")});
  StoreJson attributes = {{"description", "Hello"}};
  Status ok = test::run_task([&] { return update_version_localization("tok", "loc-1", attributes); });
  ASSERT_TRUE(ok.ok()) << ok.error();
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].path, "/v1/appStoreVersionLocalizations/loc-1");
  EXPECT_EQ(seen[0].content_type, "application/json");
  // The localization id appears in the body as well as in the path, and the attributes are passed
  // on as given.
  EXPECT_EQ(seen[0].body,
            R"({"data":{"attributes":{"description":"Hello"},"id":"loc-1","type":"appStoreVersionLocalizations"}})");

  server_.replies({StoreServer::json(409, R"({"errors":[{"title":"Invalid","detail":"Too long"}]})")});
  Status refused = test::run_task([&] { return update_version_localization("tok", "loc-1", attributes); });
  // Unlike the app lookup, an update puts the HTTP status in front of the store's title and
  // detail.
  EXPECT_EQ(refused.error(), "HTTP 409 Conflict · Invalid: Too long");
}

TEST(LocalizationAttributes, TrimmedAndEmptyTextsLeftOut) {
  // The second text is only blanks and the last is "short"; neither may turn up in the results
  // below.
  StoreText text{"  A great app \n", "   ", "Promo", "Fixes", "short"};
  // Without the flag the "Fixes" text is held back although it is set, and an empty support URL
  // adds no key.
  EXPECT_EQ(localization_attributes(text, "", false),
            (StoreJson{{"description", "A great app"}, {"promotionalText", "Promo"}}));
  // The flag adds whatsNew, and the support URL is trimmed like the texts.
  EXPECT_EQ(localization_attributes(text, " https://x.test ", true),
            (StoreJson{{"description", "A great app"}, {"promotionalText", "Promo"},
                       {"supportUrl", "https://x.test"}, {"whatsNew", "Fixes"}}));
}

}  // namespace
}  // namespace mq
