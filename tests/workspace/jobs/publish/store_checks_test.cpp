// The Accounts step's connection tests against the loopback stores.
#include "src/workspace/jobs/publish/store_checks.h"

#include <gtest/gtest.h>

#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq {
namespace {

// Checks the two connection tests, which prove that the project's keys work and reach the app, by
// their status text and by the requests they send. Each test writes the .env first, because the
// checks read their settings from the project folder, then scripts the replies and calls
// app_store() or play(). Both helpers run the asynchronous check to its end and return its status,
// so the tests read as plain calls.
class StoreChecks : public test::PublishJobTest {
 protected:
  JobStatus app_store(std::string bundle_id) {
    return test::run_task([&] { return check_app_store_connection(project_.path(), bundle_id); });
  }
  JobStatus play(std::string package) {
    return test::run_task([&] { return check_play_connection(project_.path(), package); });
  }
};

TEST_F(StoreChecks, AppStoreFindsTheApp) {
  write_keys();
  store_.on("apps.list", {json(200, R"({"data":[{"id":"42","attributes":{"bundleId":"com.example.app"}}]})")});
  EXPECT_EQ(app_store("com.example.app"), JobStatus::finished("Connected · com.example.app found (app 42)"));
  auto seen = store_.seen("apps.list");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query.find("filter[bundleId]")->second, "com.example.app");
  // A rfind from position 0 matches only at the start, so this tests for the prefix.
  EXPECT_EQ(seen[0].authorization.rfind("Bearer ", 0), 0u);
}

TEST_F(StoreChecks, AppStoreWithoutABundleIdProvesTheKeyByOneRead) {
  write_keys();
  store_.on("apps.list", {json(200, R"({"data":[]})")});
  // An empty list is a success here: with no bundle ID there is no app to miss, and an accepted
  // request is proof enough of the key.
  EXPECT_EQ(app_store(""), JobStatus::finished("Authenticated. Set the iOS bundle ID to check the app."));
  ASSERT_EQ(store_.operations(), (std::vector<std::string>{"apps.list"}));
  EXPECT_EQ(store_.seen()[0].query.count("filter[bundleId]"), 0u);

  // A key the service refuses is no success, bundle id or not.
  store_.on("apps.list", {json(401, R"({"errors":[{"status":"401","title":"Unauthorized","detail":"Bad key"}]})")});
  EXPECT_EQ(app_store(""), JobStatus::failed("HTTP 401 Unauthorized · Unauthorized: Bad key"));
}

TEST_F(StoreChecks, AppStoreFailures) {
  // The key file's path is left out, so the check has to stop at the settings, before any request.
  project_.write(".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=K1\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n");
  EXPECT_EQ(app_store("com.example.app"), JobStatus::failed("Missing APP_STORE_CONNECT_API_KEY_KEY_FILEPATH in .env"));
  EXPECT_TRUE(store_.seen().empty());

  write_keys();
  struct Case {
    std::string reply;
    std::string error;
  };
  // Both replies come with status 200. An errors body counts as a failure all the same, and its
  // text then has no HTTP prefix.
  for (const Case& c : {Case{R"({"data":[]})", "App with bundle ID 'com.example.app' not found in App Store Connect"},
                        Case{R"({"errors":[{"title":"Forbidden","detail":"No access"}]})", "Forbidden: No access"}}) {
    store_.on("apps.list", {json(200, c.reply)});
    EXPECT_EQ(app_store("com.example.app"), JobStatus::failed(c.error)) << c.reply;
  }
}

// Opening an edit shows that the account may change the package. The edit is thrown away
// afterwards, so the store keeps nothing of it.
TEST_F(StoreChecks, PlayOpensAnEditAndDeletesItWithoutCommitting) {
  write_keys();
  store_.on("edits.insert", {json(200, R"({"id":"edit-1"})")});
  // A failed delete is not reported.
  store_.on("edits.delete", {json(500, R"({"error":{"message":"boom"}})")});
  EXPECT_EQ(play("com.example.app"), JobStatus::finished("Connected · can edit com.example.app"));
  EXPECT_EQ(store_.operations(), (std::vector<std::string>{"google.token", "edits.insert", "edits.delete"}));
  // The id from the insert reply has to come back here, so that the edit deleted is the one just
  // opened.
  EXPECT_EQ(store_.seen("edits.delete")[0].path_values.at("edit"), "edit-1");
}

TEST_F(StoreChecks, PlayUsesThePackageOfTheSettings) {
  write_keys("ANDROID_PACKAGE_NAME=com.from.env\n");
  store_.on("edits.insert", {json(200, R"({"id":"e"})")});
  // The package in .env wins over the one passed in, and the message names the package really
  // used.
  EXPECT_EQ(play("com.example.app"), JobStatus::finished("Connected · can edit com.from.env"));
  EXPECT_EQ(store_.seen("edits.insert")[0].path_values.at("package"), "com.from.env");
}

TEST_F(StoreChecks, PlayFailures) {
  // No .env has been written yet and the fixture clears the variables, so there is no key and the
  // check fails without a request.
  EXPECT_EQ(play("com.example.app").phase(), JobPhase::Failed);
  EXPECT_TRUE(store_.seen().empty());

  write_keys();
  store_.on("edits.insert", {json(403, R"({"error":{"code":403,"message":"The caller does not have permission"}})")});
  EXPECT_EQ(play("com.example.app"),
            JobStatus::failed("Authenticated, but cannot edit com.example.app: HTTP 403 Forbidden: The caller does not "
                              "have permission"));
  // A refused insert gives no edit id, so there is nothing to delete.
  EXPECT_TRUE(store_.seen("edits.delete").empty());
}

}  // namespace
}  // namespace mq
