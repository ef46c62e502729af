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
  Result<std::string> got = test::run_task([] { return find_app_by_bundle_id("tok", "com.example.app"); });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "1234");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/apps");
  EXPECT_EQ(seen[0].query, (std::multimap<std::string, std::string>{{"fields[apps]", "bundleId"},
                                                                      {"filter[bundleId]", "com.example.app"}}));
  EXPECT_EQ(seen[0].authorization, "Bearer tok");
}

TEST_F(AppStoreConnectClient, AppLookupFailures) {
  struct Case {
    StoreServer::Reply reply;
    std::string error;
  };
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
    server_.replies({c.reply});
    Result<std::string> got = test::run_task([] { return find_app_by_bundle_id("tok", "a b&c"); });
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  // The bundle id is one query value, encoded.
  EXPECT_EQ(server_.seen().back().query.find("filter[bundleId]")->second, "a b&c");

  server_.replies({StoreServer::text(200, "<html>")});
  Result<std::string> html = test::run_task([] { return find_app_by_bundle_id("tok", "x"); });
  EXPECT_EQ(html.error().rfind("error decoding response body: ", 0), 0u) << html.error();
}

TEST_F(AppStoreConnectClient, TheEditableVersionIsTheFirstOpenOneElseTheNewest) {
  struct Case {
    std::string reply;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      // The reply comes in no particular order: the creation times decide, offsets counted.
      {R"({"data":[{"id":"old","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION","createdDate":"2024-01-01T10:00:00Z"}},
                   {"id":"new","attributes":{"appStoreState":"REJECTED","createdDate":"2024-01-01T03:00:00-08:00"}}]})",
       "new"},
      {R"({"data":[{"id":"a","attributes":{"appStoreState":"READY_FOR_SALE","createdDate":"2023-05-01T00:00:00.000+00:00"}},
                   {"id":"b","attributes":{"appStoreState":"REPLACED_WITH_NEW_VERSION"}},
                   {"id":"c","attributes":{"appStoreState":"READY_FOR_SALE","createdDate":"2024-05-01T00:00:00.123Z"}}]})",
       "c"},
      {R"({"data":[{"id":"undated","attributes":{"appStoreState":"IN_REVIEW"}},
                   {"id":"dated","attributes":{"appStoreState":"IN_REVIEW","createdDate":"2020-01-01T00:00:00Z"}}]})",
       "dated"},
      {R"({"data":[{"id":"v3","attributes":{"appStoreState":"READY_FOR_SALE"}},
                   {"id":"v2","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})", "v2"},
      {R"({"data":[{"attributes":{"appStoreState":"REJECTED"}},
                   {"id":"v1","attributes":{"appStoreState":"prepare_for_submission"}}]})", std::nullopt},
      {R"({"data":[{"id":"v9","attributes":{"appStoreState":"READY_FOR_SALE"}},
                   {"id":"v8","attributes":{"appStoreState":"REPLACED_WITH_NEW_VERSION"}}]})", "v9"},
      {R"({"data":[{"id":7},{"id":"v8","attributes":{"appStoreState":"INVALID_BINARY"}}]})", "v8"},
      {R"({"data":[]})", std::nullopt},
      {R"({"errors":[{"title":"x"}]})", std::nullopt},
  };
  for (const Case& c : cases) {
    server_.replies({StoreServer::json(200, c.reply)});
    Result<std::optional<std::string>> got = test::run_task([] { return find_editable_version("tok", "app1"); });
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.version) << c.reply;
  }
  auto seen = server_.seen();
  EXPECT_EQ(seen[0].path, "/v1/apps/app1/appStoreVersions");
  EXPECT_EQ(seen[0].query, (std::multimap<std::string, std::string>{
                                {"fields[appStoreVersions]", "versionString,appStoreState,createdDate"},
                                {"filter[platform]", "IOS"},
                                {"limit", "200"}}));
}

TEST_F(AppStoreConnectClient, AVersionIsCreatedWhenThereIsNone) {
  std::vector<std::string> events;
  set_log_sink([&](LogLevel, std::string_view target, std::string_view message) {
    events.push_back(std::string(target) + ": " + std::string(message));
  });
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(201, R"({"data":{"id":"new-v"}})")});
  Result<std::string> got = test::run_task([] { return find_or_create_ios_version("tok", "app1", ""); });
  set_log_sink(nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "new-v");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/v1/appStoreVersions");
  EXPECT_EQ(seen[1].authorization, "Bearer tok");
  EXPECT_EQ(seen[1].content_type, "application/json");
  EXPECT_EQ(seen[1].body,
            R"({"data":{"attributes":{"platform":"IOS","versionString":"1.0"},)"
            R"("relationships":{"app":{"data":{"id":"app1","type":"apps"}}},"type":"appStoreVersions"}})");
  EXPECT_EQ(events, (std::vector<std::string>{"app_store_connect: No iOS version found; creating v1.0 via ASC API"}));
}

TEST_F(AppStoreConnectClient, AnExistingVersionFoundAgainAfterADuplicateReply) {
  const std::string duplicate = R"({"errors":[{"code":"ENTITY_ERROR.DUPLICATE_VERSION","title":"t"}]})";
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(409, duplicate),
                   StoreServer::json(200, R"({"data":[{"id":"v5","attributes":{"appStoreState":"READY_FOR_SALE"}}]})")});
  Result<std::string> found = test::run_task([] { return find_or_create_ios_version("tok", "app1", "2.1"); });
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, "v5");
  EXPECT_NE(server_.seen()[1].body.find(R"("versionString":"2.1")"), std::string::npos);

  // Nothing found the second time either: the POST reply is quoted.
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(409, duplicate),
                   StoreServer::json(200, R"({"data":[]})")});
  Result<std::string> lost = test::run_task([] { return find_or_create_ios_version("tok", "app1", "2.1"); });
  EXPECT_EQ(lost.error(), "Failed to find or create version: " + duplicate);

  // A code of another kind does not look again.
  const std::string other = R"({"errors":[{"code":"FORBIDDEN_ERROR"},{"code":7}]})";
  server_.replies({StoreServer::json(200, R"({"data":[]})"), StoreServer::json(403, other)});
  std::size_t before = server_.seen().size();
  Result<std::string> refused = test::run_task([] { return find_or_create_ios_version("tok", "app1", "2.1"); });
  EXPECT_EQ(refused.error(), "Failed to find or create version: " + other);
  EXPECT_EQ(server_.seen().size(), before + 2);
}

TEST_F(AppStoreConnectClient, ErrorCodesSkipEntriesWithoutAStringCode) {
  StoreJson errors = StoreJson::parse(R"([{"code":"A"},{"title":"x"},{"code":1},{"code":"B"}])");
  EXPECT_EQ(error_codes(errors), (std::vector<std::string>{"A", "B"}));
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
  EXPECT_EQ(seen[0].body,
            R"({"data":{"attributes":{"description":"Hello"},"id":"loc-1","type":"appStoreVersionLocalizations"}})");

  server_.replies({StoreServer::json(409, R"({"errors":[{"title":"Invalid","detail":"Too long"}]})")});
  Status refused = test::run_task([&] { return update_version_localization("tok", "loc-1", attributes); });
  EXPECT_EQ(refused.error(), "HTTP 409 Conflict · Invalid: Too long");
}

TEST(LocalizationAttributes, TrimmedAndEmptyTextsLeftOut) {
  StoreText text{"  A great app \n", "   ", "Promo", "Fixes", "short"};
  EXPECT_EQ(localization_attributes(text, "", false),
            (StoreJson{{"description", "A great app"}, {"promotionalText", "Promo"}}));
  EXPECT_EQ(localization_attributes(text, " https://x.test ", true),
            (StoreJson{{"description", "A great app"}, {"promotionalText", "Promo"},
                       {"supportUrl", "https://x.test"}, {"whatsNew", "Fixes"}}));
}

}  // namespace
}  // namespace mq
