// The contract table of the loopback store: requests on it are answered as
// scripted, requests off it are refused as the real services refuse them and
// recorded.
#include "tests/support/store_fake.h"

#include <gtest/gtest.h>

#include "src/workspace/stores/store_request.h"

namespace mq {
namespace {

using test::StoreFake;

StoreRequest request(std::string method, std::string url, std::optional<std::string> json_body = std::nullopt,
                     std::string token = "tok") {
  StoreRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
  if (json_body) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(json_body);
  }
  return r;
}

TEST(StoreFake, TheOldVersionQueryIsRefusedAsAppStoreConnectRefusesIt) {
  StoreFake fake;
  Result<StoreReply> reply =
      perform_store_request(request("GET", fake.url("/v1/apps/app1/appStoreVersions?sort=-createdDate&limit=20")));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 400);
  StoreJson body = StoreJson::parse(reply->body);
  EXPECT_EQ(body["errors"][0]["code"], "PARAMETER_ERROR.ILLEGAL");
  std::vector<std::string> violations = fake.take_violations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_NE(violations[0].find("'sort'"), std::string::npos) << violations[0];

  // The query the lookup sends now is on the table.
  reply = perform_store_request(
      request("GET", fake.url("/v1/apps/app1/appStoreVersions?filter[platform]=IOS&fields[appStoreVersions]="
                              "versionString,appStoreState,createdDate&limit=200")));
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(fake.take_violations().empty());
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"apps.appStoreVersions", "apps.appStoreVersions"}));
}

TEST(StoreFake, RequestsOffTheTable) {
  struct Case {
    std::string what;
    StoreRequest request;
    long status;
    std::string code;  // App Store Connect's code or Google's status word
  };
  StoreFake fake;
  const std::string play = "/androidpublisher/v3/applications/com.example/edits";
  const std::string name_on_version =
      R"({"data":{"attributes":{"name":"App"},"id":"loc1","type":"appStoreVersionLocalizations"}})";
  const std::string wrong_id = R"({"data":{"attributes":{},"id":"loc2","type":"appStoreVersionLocalizations"}})";
  const std::string no_locale =
      R"({"data":{"attributes":{},"relationships":{"appStoreVersion":{}},"type":"appStoreVersionLocalizations"}})";
  const std::string bad_display =
      R"({"data":{"attributes":{"screenshotDisplayType":"APP_IPHONE_99"},"type":"appScreenshotSets"}})";
  StoreRequest wrong_type = request("PUT", fake.url(play + "/e1/listings/en-US"), R"({"language":"en-US"})");
  wrong_type.headers[1].second = "text/plain";
  StoreRequest image =
      request("POST", fake.url("/upload" + play + "/e1/listings/en-US/PHONE_SCREENSHOTS?uploadType=media"));
  image.headers.emplace_back("Content-Type", "image/png");
  image.body = "png";
  StoreRequest chunk = request("PUT", fake.url("/asset-upload/a1"));
  chunk.headers.emplace_back("Content-Type", "image/png");
  chunk.body = "png";

  Case cases[] = {
      {"unknown query value", request("GET", fake.url("/v1/apps/a/appStoreVersions?filter[platform]=ANDROID")), 400,
       "PARAMETER_ERROR.INVALID"},
      {"unknown field", request("GET", fake.url("/v1/apps?fields[apps]=bundleId,colour")), 400,
       "PARAMETER_ERROR.INVALID"},
      {"limit too high", request("GET", fake.url("/v1/apps?limit=500")), 400, "PARAMETER_ERROR.INVALID"},
      {"name is no version attribute",
       request("PATCH", fake.url("/v1/appStoreVersionLocalizations/loc1"), name_on_version), 409,
       "ENTITY_ERROR.ATTRIBUTE.UNKNOWN"},
      {"id differs from the path", request("PATCH", fake.url("/v1/appStoreVersionLocalizations/loc1"), wrong_id), 409,
       "ENTITY_ERROR"},
      {"required attribute missing", request("POST", fake.url("/v1/appStoreVersionLocalizations"), no_locale), 409,
       "ENTITY_ERROR.ATTRIBUTE.REQUIRED"},
      {"display type not published", request("POST", fake.url("/v1/appScreenshotSets"), bad_display), 409,
       "ENTITY_ERROR.ATTRIBUTE.INVALID"},
      {"no token", request("GET", fake.url("/v1/apps"), std::nullopt, ""), 401, "NOT_AUTHORIZED"},
      {"unknown resource", request("GET", fake.url("/v1/appz")), 404, "NOT_FOUND"},
      {"wrong method", request("POST", fake.url("/v1/apps/a/appStoreVersions"), "{}"), 405, "METHOD_NOT_ALLOWED"},
      {"unknown listing member",
       request("PUT", fake.url(play + "/e1/listings/en-US"), R"({"language":"en-US","subtitle":"x"})"), 400,
       "INVALID_ARGUMENT"},
      {"listing as text", wrong_type, 400, "INVALID_ARGUMENT"},
      {"image type spelled as an enum constant", image, 400, "INVALID_ARGUMENT"},
      {"unknown Play query key", request("POST", fake.url(play + "/e1:commit?dryRun=true"), "{}"), 400,
       "INVALID_ARGUMENT"},
      {"store token sent to an upload address", chunk, 400, ""},
  };
  for (const Case& c : cases) {
    Result<StoreReply> reply = perform_store_request(c.request);
    ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.error();
    EXPECT_EQ(reply->status, c.status) << c.what;
    if (!c.code.empty()) {
      StoreJson body = StoreJson::parse(reply->body);
      std::string code = body.contains("errors") ? body["errors"][0]["code"] : body["error"]["status"];
      EXPECT_EQ(code, c.code) << c.what << ": " << reply->body;
    }
    EXPECT_EQ(fake.take_violations().size(), 1u) << c.what;
  }
}

TEST(StoreFake, RequestsOnTheTableGetTheirScriptedReplies) {
  StoreFake fake;
  fake.on("apps.list", {test::StoreServer::json(200, R"({"data":[]})")});
  Result<StoreReply> apps =
      perform_store_request(request("GET", fake.url("/v1/apps?filter[bundleId]=a.b&fields[apps]=bundleId")));
  EXPECT_EQ(apps->body, R"({"data":[]})");

  StoreRequest token;
  token.method = "POST";
  token.url = fake.url("/token");
  token.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  token.body = "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=x.y.z";
  EXPECT_EQ(perform_store_request(token)->status, 200);

  const std::string play = "/androidpublisher/v3/applications/com.example/edits";
  EXPECT_EQ(perform_store_request(request("POST", fake.url(play + "/e1:commit"), "{}"))->status, 200);
  EXPECT_EQ(perform_store_request(request("DELETE", fake.url(play + "/e1/listings/hi-IN/featureGraphic")))->status,
            204);
  std::vector<test::FakeRequest> deletes = fake.seen("edits.images.deleteall");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path_values.at("language"), "hi-IN");
  EXPECT_EQ(fake.operations(),
            (std::vector<std::string>{"apps.list", "google.token", "edits.commit", "edits.images.deleteall"}));
}

}  // namespace
}  // namespace mq
