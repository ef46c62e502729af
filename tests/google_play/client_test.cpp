// The Google Play client against a loopback token endpoint and Play API.
#include "src/google_play/client.h"

#include <gtest/gtest.h>

#include "src/core/civil_time.h"
#include "src/workspace/stores/store_endpoints.h"
#include "tests/support/global_seams.h"
#include "tests/support/store_fake.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/stores/store_test_support.h"
#include "ui/async.h"
#include "ui/headless.h"

namespace mq {
namespace {

using test::StoreServer;

class GooglePlayClient : public test::SeamResetTest {
 protected:

  // A service-account key file of `members`, named in the project's .env.
  void write_key_file(const StoreJson& members) {
    auto path = project_.write("sa.json", members.dump(2));
    project_.write(".env", "GOOGLE_PLAY_JSON_KEY=" + path.string() + "\n");
  }
  Result<GoogleAccess> access(std::string fallback = "com.example.fallback") {
    return test::run_task([&] { return google_access_token(project_.path(), fallback); });
  }

  test::ScopedEnv no_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  test::ScopedEnv no_package_{"ANDROID_PACKAGE_NAME", std::nullopt};
  test::TempDir project_;
  test::StoreFake server_;
};

TEST_F(GooglePlayClient, SettingsAndKeyFileFailures) {
  const std::string missing_key =
      "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account JSON file in "
      "fastlane/.env or export it before launching the app.";
  const std::string missing_package =
      "Cannot determine Android package name.\nSet ANDROID_PACKAGE_NAME in fastlane/.env or fill in the Android "
      "package in the App step.";
  const std::string missing_members = "Service-account JSON is missing client_email or private_key.";
  project_.write("array.json", "[1,2]");
  project_.write("no_email.json", R"({"client_email":"","private_key":"x"})");
  project_.write("number_key.json", R"({"client_email":"a@b","private_key":5})");
  project_.write("broken.json", "{\"client_email\":");
  struct Case {
    std::string env;
    std::string fallback;
    std::string error;  // a prefix when it ends in ": "
  };
  const std::string dir = project_.path().string() + "/";
  const Case cases[] = {
      {"", "", missing_key},  // both missing: the key setting is named
      {"GOOGLE_PLAY_JSON_KEY=\n", "com.x", missing_key},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "array.json\n", "", missing_package},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "gone.json\n", "com.x",
       "Failed to read service-account JSON at " + dir + "gone.json: No such file or directory"},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "broken.json\n", "com.x",
       "Failed to read service-account JSON at " + dir + "broken.json: "},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "array.json\n", "com.x", missing_members},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "no_email.json\n", "com.x", missing_members},
      {"GOOGLE_PLAY_JSON_KEY=" + dir + "number_key.json\n", "com.x", missing_members},
  };
  for (const Case& c : cases) {
    project_.write(".env", c.env);
    Result<GoogleAccess> got = access(c.fallback);
    ASSERT_FALSE(got.ok()) << c.env;
    if (c.error.size() >= 2 && c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
      EXPECT_GT(got.error().size(), c.error.size());
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(GooglePlayClient, TheTokenComesFromASignedAssertion) {
  test::TestKey key = test::make_test_key(false);
  write_key_file({{"type", "service_account"}, {"client_email", "ci@proj.iam.test"}, {"private_key", key.private_pem}});
  server_.replies({StoreServer::json(200, R"({"access_token":"ya29.tok","expires_in":3599})")});
  ScopedClock clock(1767225600);
  Result<GoogleAccess> got = access();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->access_token, "ya29.tok");
  EXPECT_EQ(got->package_name, "com.example.fallback");

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/token");
  EXPECT_EQ(seen[0].authorization, "");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  const std::string prefix = "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";
  ASSERT_EQ(seen[0].body.rfind(prefix, 0), 0u) << seen[0].body;
  test::TokenParts parts = test::split_token(seen[0].body.substr(prefix.size()));
  EXPECT_EQ(parts.header, R"({"typ":"JWT","alg":"RS256"})");
  EXPECT_EQ(parts.claims, R"({"iss":"ci@proj.iam.test","scope":"https://www.googleapis.com/auth/androidpublisher",)"
                          R"("aud":")" + server_.url("/token") + R"(","iat":1767225600,"exp":1767229200})");
  EXPECT_TRUE(test::signature_verifies(parts, key.public_pem, false));
}

TEST_F(GooglePlayClient, TheAccessTokenIsExchangedAnewFiveMinutesBeforeItsEnd) {
  test::TestKey key = test::make_test_key(false);
  write_key_file({{"client_email", "ci@proj.iam.test"}, {"private_key", key.private_pem}});
  ui::TestHost host;
  const auto start = host.executor().now();
  ScopedClock clock([&host, start] {
    return std::int64_t{1'767'225'600} +
           std::chrono::duration_cast<std::chrono::seconds>(host.executor().now() - start).count();
  });
  // The first token lives 10 minutes, the second Google's default hour.
  server_.on("google.token", {StoreServer::json(200, R"({"access_token":"ya29.first","expires_in":600})"),
                              StoreServer::json(200, R"({"access_token":"ya29.second"})"),
                              StoreServer::json(200, R"({"access_token":"ya29.third","expires_in":3600})")});
  auto run = [&host](auto task) {
    using T = decltype(task.await_resume());
    std::optional<T> out;
    ui::spawn([](decltype(task) t, std::optional<T>* result) -> ui::Task<void> {
      result->emplace(co_await std::move(t));
    }(std::move(task), &out));
    host.settle();
    EXPECT_TRUE(out.has_value());
    return std::move(*out);
  };
  Result<GoogleAccess> got = run(google_access_token(project_.path(), "com.example.fallback"));
  ASSERT_TRUE(got.ok()) << got.error();
  struct Step {
    std::chrono::seconds after;  // since the previous step
    std::string token;
  };
  for (const Step& step : {Step{std::chrono::seconds(0), "ya29.first"}, Step{std::chrono::seconds(299), "ya29.first"},
                           Step{std::chrono::seconds(1), "ya29.second"}, Step{std::chrono::minutes(54), "ya29.second"},
                           Step{std::chrono::minutes(1), "ya29.third"}}) {
    host.advance(step.after);
    Result<std::string> token = run(got->tokens.current());
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, step.token);
  }
  EXPECT_EQ(server_.seen("google.token").size(), 3u);
  // A token given as it is never changes.
  GoogleTokens fixed("ya29.fixed");
  host.advance(std::chrono::hours(5));
  EXPECT_EQ(run(fixed.current()).value(), "ya29.fixed");
}

TEST_F(GooglePlayClient, ThePackageSettingWinsAndAnEmptyOneHidesTheEnvironment) {
  test::TestKey key = test::make_test_key(false);
  write_key_file({{"client_email", "a@b"}, {"private_key", key.private_pem}});
  server_.replies({StoreServer::json(200, R"({"access_token":"t"})")});
  test::ScopedEnv environment_package("ANDROID_PACKAGE_NAME", "com.from.environment");
  struct Case {
    std::string fastlane_env;
    std::string package;
  };
  for (const Case& c : {Case{"ANDROID_PACKAGE_NAME=com.from.setting\n", "com.from.setting"},
                        Case{"ANDROID_PACKAGE_NAME=\n", "com.example.fallback"},
                        Case{"", "com.from.environment"}}) {
    project_.write("fastlane/.env", c.fastlane_env);
    Result<GoogleAccess> got = access();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->package_name, c.package) << c.fastlane_env;
  }
}

TEST_F(GooglePlayClient, TokenExchangeFailures) {
  test::TestKey key = test::make_test_key(false);
  struct Case {
    std::string private_key;
    StoreServer::Reply reply;
    std::string error;  // a prefix when it ends in ": "
  };
  const Case cases[] = {
      {key.private_pem, StoreServer::json(400, R"({"error":"invalid_grant","error_description":"Bad"})"),
       R"(Authentication failed: No access_token in response: {"error":"invalid_grant","error_description":"Bad"})"},
      {key.private_pem, StoreServer::json(200, R"({"access_token":7})"),
       R"(Authentication failed: No access_token in response: {"access_token":7})"},
      {key.private_pem, StoreServer::text(502, "<html>gateway</html>", "text/html"),
       "Authentication failed: error decoding response body: "},
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", StoreServer::json(200, "{}"),
       "Authentication failed: Invalid private key: no RSA private key in PEM form"},
      {test::make_test_key(true).private_pem, StoreServer::json(200, "{}"),
       "Authentication failed: Invalid private key: the PEM key is not an RSA private key"},
  };
  for (const Case& c : cases) {
    write_key_file({{"client_email", "a@b"}, {"private_key", c.private_key}});
    server_.replies({c.reply});
    Result<GoogleAccess> got = access();
    ASSERT_FALSE(got.ok()) << c.error;
    if (c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(got.error().find("PRIVATE KEY"), std::string::npos);
  }

  // An empty token is a token.
  write_key_file({{"client_email", "a@b"}, {"private_key", key.private_pem}});
  server_.replies({StoreServer::json(200, R"({"access_token":""})")});
  Result<GoogleAccess> empty = access();
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->access_token, "");

  // Nothing listening at the token endpoint.
  StoreEndpoints dead = store_endpoints();
  dead.google_token = "http://127.0.0.1:1/token";
  ScopedStoreEndpoints nowhere(dead);
  EXPECT_EQ(access().error().rfind("Authentication failed: Could not reach 127.0.0.1: ", 0), 0u);
}

TEST_F(GooglePlayClient, CreatesCommitsAndDeletesEdits) {
  server_.replies({StoreServer::json(200, R"({"id":"edit-42","expiryTimeSeconds":"1"})"),
                   StoreServer::json(200, R"({"id":"edit-42"})"), StoreServer::empty(204)});
  Result<std::string> edit = test::run_task([] { return create_play_edit("ya29", "com.example.app"); });
  ASSERT_TRUE(edit.ok()) << edit.error();
  EXPECT_EQ(*edit, "edit-42");
  Status committed = test::run_task([] { return commit_play_edit("ya29", "com.example.app", "edit-42"); });
  EXPECT_TRUE(committed.ok()) << committed.error();
  ui::TestHost host;
  ui::spawn(delete_play_edit("ya29", "com.example.app", "edit-42"));
  host.settle();

  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 3u);
  const std::string edits = "/androidpublisher/v3/applications/com.example.app/edits";
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST " + edits);
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST " + edits + "/edit-42:commit");
  EXPECT_EQ(seen[2].method + " " + seen[2].path, "DELETE " + edits + "/edit-42");
  for (const auto& s : seen) EXPECT_EQ(s.authorization, "Bearer ya29") << s.path;
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[1].content_type, "application/json");
  EXPECT_EQ(seen[1].body, "{}");
  EXPECT_EQ(seen[2].body, "");
}

TEST_F(GooglePlayClient, RefusedEditInserts) {
  const std::string advice =
      "\n\nThe app must exist in Google Play Console before the API can manage it.\n"
      "Go to https://console.test and create the app, then upload\n"
      "at least one APK/AAB manually (even as a draft internal release).\n"
      "After that, this upload will work.";
  const std::string not_found = "Package not found: com.example.app.";
  struct Case {
    StoreServer::Reply reply;
    std::string error;  // a prefix when it ends in ": "
  };
  const Case cases[] = {
      {StoreServer::json(403, R"({"error":{"code":403,"message":"Package not found: x","details":[
           {"@type":"type.googleapis.com/google.rpc.Help"},
           {"metadata":{"service":"androidpublisher"}},
           {"metadata":{"activationUrl":"https://console.test/apis/enable?project=1"}},
           {"metadata":{"activationUrl":"https://second.test"}}]}})"),
       "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then retry:\n"
       "https://console.test/apis/enable?project=1"},
      {StoreServer::json(404, R"({"error":{"message":")" + not_found + R"("}})"), not_found + advice},
      {StoreServer::json(400, R"({"error":{"message":")" + not_found + R"("}})"), "HTTP 400 Bad Request: " + not_found},
      {StoreServer::json(401, R"({"error":{"details":"not a list"}})"), "HTTP 401 Unauthorized: unknown error"},
      {StoreServer::json(500, "[]"), "HTTP 500 Internal Server Error: unknown error"},
      {StoreServer::json(200, R"({"id":12})"), R"(No edit id in response: {"id":12})"},
      {StoreServer::text(503, "<html>down</html>", "text/html"), "error decoding response body: "},
      {StoreServer::text(200, "not json"), "error decoding response body: "},
  };
  for (const Case& c : cases) {
    server_.replies({c.reply});
    Result<std::string> got = test::run_task([] { return create_play_edit("ya29", "com.example.app"); });
    ASSERT_FALSE(got.ok()) << c.error;
    if (c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(GooglePlayClient, RefusedCommitsQuoteTheBody) {
  struct Case {
    StoreServer::Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {StoreServer::json(409, R"({"error":{"message":"edit expired"}})"),
       R"(HTTP 409 Conflict: {"error":{"message":"edit expired"}})"},
      {StoreServer::empty(500), "HTTP 500 Internal Server Error: "},
  };
  for (const Case& c : cases) {
    server_.replies({c.reply});
    Status got = test::run_task([] { return commit_play_edit("ya29", "com.example.app", "e1"); });
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(GooglePlayClient, AFailedDeleteLeavesNoTrace) {
  server_.replies({StoreServer::json(500, R"({"error":{"message":"boom"}})")});
  ui::TestHost host;
  bool finished = false;
  ui::spawn([](bool* done) -> ui::Task<void> {
    auto deleting = delete_play_edit("ya29", "com.example.app", "e1");
    co_await std::move(deleting);
    *done = true;
  }(&finished));
  host.settle();
  EXPECT_TRUE(finished);
  EXPECT_EQ(server_.seen().size(), 1u);

  StoreEndpoints dead = store_endpoints();
  dead.play_api = "http://127.0.0.1:1";
  ScopedStoreEndpoints nowhere(dead);
  finished = false;
  ui::spawn([](bool* done) -> ui::Task<void> {
    auto deleting = delete_play_edit("ya29", "com.example.app", "e1");
    co_await std::move(deleting);
    *done = true;
  }(&finished));
  host.settle();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace mq
