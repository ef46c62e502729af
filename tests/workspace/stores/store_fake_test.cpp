// The contract table of the loopback store: requests on it are answered as
// scripted, requests off it are refused as the real services refuse them and
// recorded.
#include "tests/support/store_fake.h"

#include <gtest/gtest.h>

#include "src/workspace/stores/jwt.h"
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

// The rules the published descriptions state beyond the shapes: required
// members and parameters, nested values and their types, upload limits.
TEST(StoreFake, RequiredMembersNestedValuesAndTypes) {
  struct Case {
    std::string what;
    StoreRequest request;
    long status;  // 200: taken
    std::string code;
  };
  StoreFake fake;
  const std::string play = "/androidpublisher/v3/applications/com.example/edits";
  auto bytes = [&](std::string path, std::string type, std::size_t size) {
    StoreRequest r = request("POST", fake.url(path));
    r.headers.emplace_back("Content-Type", type);
    r.body = std::string(size, 'x');
    return r;
  };
  const std::string images = "/upload" + play + "/e1/listings/en-US/phoneScreenshots?uploadType=media";
  const Case cases[] = {
      {"a submission without its platform",
       request("POST", fake.url("/v1/reviewSubmissions"),
               R"({"data":{"type":"reviewSubmissions","relationships":{"app":{"data":{"type":"apps","id":"a"}}}}})"),
       409, "ENTITY_ERROR.ATTRIBUTE.REQUIRED"},
      {"a submission with it",
       request("POST", fake.url("/v1/reviewSubmissions"),
               R"({"data":{"type":"reviewSubmissions","attributes":{"platform":"IOS"},
                   "relationships":{"app":{"data":{"type":"apps","id":"a"}}}}})"),
       200, ""},
      {"an app info localization without a name",
       request("POST", fake.url("/v1/appInfoLocalizations"),
               R"({"data":{"type":"appInfoLocalizations","attributes":{"locale":"fr-FR"},
                   "relationships":{"appInfo":{"data":{"type":"appInfos","id":"i"}}}}})"),
       409, "ENTITY_ERROR.ATTRIBUTE.REQUIRED"},
      {"submissions listed without their app", request("GET", fake.url("/v1/reviewSubmissions?filter[platform]=IOS")),
       400, "PARAMETER_ERROR.REQUIRED"},
      {"a relationship naming another type",
       request("POST", fake.url("/v1/appScreenshotSets"),
               R"({"data":{"type":"appScreenshotSets","attributes":{"screenshotDisplayType":"APP_IPHONE_67"},
                   "relationships":{"appStoreVersionLocalization":{"data":{"type":"appStoreVersions","id":"l"}}}}})"),
       409, "ENTITY_ERROR.RELATIONSHIP.INVALID"},
      {"a file size as text",
       request("POST", fake.url("/v1/appScreenshots"),
               R"({"data":{"type":"appScreenshots","attributes":{"fileName":"a.png","fileSize":"10"},
                   "relationships":{"appScreenshotSet":{"data":{"type":"appScreenshotSets","id":"s"}}}}})"),
       409, "ENTITY_ERROR.ATTRIBUTE.INVALID"},
      {"uploaded as text",
       request("PATCH", fake.url("/v1/appScreenshots/s1"),
               R"({"data":{"type":"appScreenshots","id":"s1","attributes":{"uploaded":"true"}}})"),
       409, "ENTITY_ERROR.ATTRIBUTE.INVALID"},
      {"a release status the API does not have",
       request("PUT", fake.url(play + "/e1/tracks/internal"),
               R"({"track":"internal","releases":[{"versionCodes":["3"],"status":"completed"},
                                                  {"versionCodes":["4"],"status":"live"}]})"),
       400, "INVALID_ARGUMENT"},
      {"any image type", bytes(images, "image/webp", 10), 200, ""},
      {"an image of 15 MiB", bytes(images, "image/png", 15'728'640), 200, ""},
      {"an image over 15 MiB", bytes(images, "image/png", 15'728'641), 400, "INVALID_ARGUMENT"},
      {"no image at all", bytes(images, "text/plain", 10), 400, "INVALID_ARGUMENT"},
      {"a commit with its review behaviour",
       request("POST", fake.url(play + "/e1:commit?inProgressReviewBehaviour=THROW_ERROR_IF_IN_PROGRESS"), "{}"), 200,
       ""},
  };
  for (const Case& c : cases) {
    Result<StoreReply> reply = perform_store_request(c.request);
    ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.error();
    EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
    if (!c.code.empty()) {
      StoreJson body = StoreJson::parse(reply->body);
      std::string code = body.contains("errors") ? body["errors"][0]["code"] : body["error"]["status"];
      EXPECT_EQ(code, c.code) << c.what << ": " << reply->body;
    }
    EXPECT_EQ(fake.take_violations().size(), c.status == 200 ? 0u : 1u) << c.what;
  }
}

// A token as App Store Connect checks it: signed by the key, for its id and
// audience, living at most 20 minutes, not expired.
TEST(StoreFake, TokensAreVerifiedAsTheServiceVerifiesThem) {
  const test::TestKey key = test::make_test_key(true);
  const test::TestKey other = test::make_test_key(true);
  const std::int64_t now = 1'767'225'600;
  auto sign = [](const test::TestKey& with, std::string kid, std::string aud, std::int64_t iat, std::int64_t exp) {
    Result<JwtKey> loaded = load_jwt_key(with.private_pem, JwtAlgorithm::Es256);
    EXPECT_TRUE(loaded) << loaded.error();
    StoreJson header = {{"alg", "ES256"}, {"kid", kid}, {"typ", "JWT"}};
    StoreJson claims = {{"iss", "issuer-1"}, {"aud", aud}, {"iat", iat}, {"exp", exp}};
    return sign_jwt(header.dump(), claims.dump(), *loaded).value();
  };
  struct Case {
    std::string what;
    std::string token;
    bool taken;
  };
  const Case cases[] = {
      {"as the program signs them", sign(key, "K1", "appstoreconnect-v1", now - 60, now + 18 * 60), true},
      {"another key", sign(other, "K1", "appstoreconnect-v1", now - 60, now + 18 * 60), false},
      {"another key id", sign(key, "K2", "appstoreconnect-v1", now - 60, now + 18 * 60), false},
      {"another audience", sign(key, "K1", "appstoreconnect-v2", now - 60, now + 18 * 60), false},
      {"living longer than 20 minutes", sign(key, "K1", "appstoreconnect-v1", now - 60, now + 20 * 60), false},
      {"expired", sign(key, "K1", "appstoreconnect-v1", now - 19 * 60, now), false},
      {"not a token", "tok", false},
  };
  StoreFake fake;
  fake.refuse_tokens_older_than(std::chrono::hours(1), [now] { return now; });
  fake.verify_tokens(key.public_pem, "K1");
  for (const Case& c : cases) {
    Result<StoreReply> reply =
        perform_store_request(request("GET", fake.url("/v1/apps?filter[bundleId]=x"), std::nullopt, c.token));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, c.taken ? 200 : 401) << c.what;
    if (!c.taken) {
      EXPECT_EQ(StoreJson::parse(reply->body)["errors"][0]["code"], "NOT_AUTHORIZED") << c.what;
    }
    EXPECT_EQ(fake.take_violations().size(), c.taken ? 0u : 1u) << c.what;
  }
}

// A live version takes no change; its version string cannot be made again.
TEST(StoreFake, ALiveVersionIsNotChanged) {
  StoreFake fake;
  fake.on("apps.appStoreVersions",
          {test::StoreServer::json(200, R"({"data":[{"id":"v1","attributes":{"versionString":"1.0",
                                                                             "appStoreState":"PREPARE_FOR_SUBMISSION"}}]})")});
  fake.on("appStoreVersions.localizations",
          {test::StoreServer::json(200, R"({"data":[{"id":"loc1","attributes":{"locale":"en-US"}}]})")});
  fake.on("appStoreVersionLocalizations.screenshotSets",
          {test::StoreServer::json(200, R"({"data":[{"id":"set1","attributes":{}}]})")});
  fake.on("appScreenshotSets.screenshots", {test::StoreServer::json(200, R"({"data":[{"id":"shot1"}]})")});
  for (const std::string path : {"/v1/apps/app1/appStoreVersions", "/v1/appStoreVersions/v1/appStoreVersionLocalizations",
                                 "/v1/appStoreVersionLocalizations/loc1/appScreenshotSets",
                                 "/v1/appScreenshotSets/set1/appScreenshots"}) {
    ASSERT_EQ(perform_store_request(request("GET", fake.url(path)))->status, 200) << path;
  }
  const std::string text = R"({"data":{"type":"appStoreVersionLocalizations","id":"loc1","attributes":{"description":"x"}}})";
  const std::string set =
      R"({"data":{"type":"appScreenshotSets","attributes":{"screenshotDisplayType":"APP_IPHONE_65"},
          "relationships":{"appStoreVersionLocalization":{"data":{"type":"appStoreVersionLocalizations","id":"loc1"}}}}})";
  const std::string version =
      R"({"data":{"type":"appStoreVersions","attributes":{"platform":"IOS","versionString":"1.0"},
          "relationships":{"app":{"data":{"type":"apps","id":"app1"}}}}})";
  struct Case {
    std::string what;
    StoreRequest request;
  };
  const Case changes[] = {
      {"its texts", request("PATCH", fake.url("/v1/appStoreVersionLocalizations/loc1"), text)},
      {"a set of its localization", request("POST", fake.url("/v1/appScreenshotSets"), set)},
      {"a screenshot of its set", request("DELETE", fake.url("/v1/appScreenshots/shot1"))},
  };
  // While the version is being prepared, it takes them all.
  for (const Case& c : changes) {
    EXPECT_LT(perform_store_request(c.request)->status, 300) << c.what;
    EXPECT_TRUE(fake.take_violations().empty()) << c.what;
  }
  fake.set_version_state("v1", "READY_FOR_SALE");
  for (const Case& c : changes) {
    Result<StoreReply> reply = perform_store_request(c.request);
    EXPECT_EQ(reply->status, 409) << c.what;
    EXPECT_EQ(StoreJson::parse(reply->body)["errors"][0]["code"], "STATE_ERROR") << c.what;
    EXPECT_EQ(fake.take_violations().size(), 1u) << c.what;
  }
  Result<StoreReply> again = perform_store_request(request("POST", fake.url("/v1/appStoreVersions"), version));
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(fake.take_violations().size(), 1u);
}

}  // namespace
}  // namespace mq
