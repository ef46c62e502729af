// The store status refresh against the loopback stores, and the row texts.
#include "src/workspace/jobs/publish/store_status.h"

#include <gtest/gtest.h>

#include "src/core/civil_time.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq {
namespace {

using Rows = std::vector<StoreStatusRow>;

// Checks the status card: refresh() asks the stores of a platform and returns their rows with one
// status for the whole refresh, while the last two tests feed JSON straight to the functions that
// make the row texts. A store's failure goes into the status as a line of its own and leaves the
// other store's rows in place. The wall clock is fixed, so the time in "Updated 09:05" can be
// compared. Scripted replies and recorded requests carry over between the refreshes of one test.
class StoreStatus : public test::PublishJobTest {
 protected:
  StoreStatusResult refresh(PlatformType platform) {
    // The spaces around both ids are deliberate: the requests must carry them trimmed.
    StoreStatusInputs inputs{project_.path(), "  com.example.app ", " com.example.android ", platform};
    return test::run_task([&] { return refresh_store_status(inputs); });
  }
  void app_found() {
    store_.on("apps.list", {json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.app"}}]})")});
  }
  ScopedClock clock_{1767225600 + 9 * 3600 + 5 * 60};  // 2026-01-01 09:05 UTC
};

TEST_F(StoreStatus, BothStoresAnswer) {
  write_keys();
  app_found();
  // These versions have no createdDate, and their rows come out in the order of the reply.
  store_.on("apps.appStoreVersions",
            {json(200, R"({"data":[{"attributes":{"versionString":"1.2.0","appStoreState":"PREPARE_FOR_SUBMISSION"}},
                                   {"attributes":{"versionString":"1.1.0","appStoreState":"READY_FOR_SALE"}}]})")});
  store_.on("edits.insert", {json(200, R"({"id":"e1"})")});
  // The beta track has no releases and so adds no row.
  store_.on("edits.tracks.list", {json(200, R"({"kind":"androidpublisher#tracksListResponse","tracks":[
                 {"track":"internal","releases":[{"name":"1.2.0","status":"completed","versionCodes":["42"]}]},
                 {"track":"beta","releases":[]}]})")});
  StoreStatusResult got = refresh(PlatformType::IosAndroid);
  // The state is shown in lower case with spaces for underscores: READY_FOR_SALE becomes "ready
  // for sale".
  EXPECT_EQ(got.rows, (Rows{{"App Store", "1.2.0 — prepare for submission"},
                            {"App Store", "1.1.0 — ready for sale"},
                            {"Google Play", "internal: 1.2.0 · completed · versionCode 42"}}));
  EXPECT_EQ(got.status, JobStatus::finished("Updated 09:05"));

  EXPECT_EQ(store_.seen("apps.list")[0].query.find("filter[bundleId]")->second, "com.example.app");
  // A large page is asked for, together with createdDate, because the newest versions are picked
  // from the reply by date and not by their place in it.
  EXPECT_EQ(store_.seen("apps.appStoreVersions")[0].query,
            (std::multimap<std::string, std::string>{
                {"fields[appStoreVersions]", "versionString,appStoreState,createdDate"}, {"limit", "200"}}));
  EXPECT_EQ(store_.seen("edits.insert")[0].path_values.at("package"), "com.example.android");
  // Only read: the edit goes again, nothing is committed.
  EXPECT_EQ(store_.seen("edits.delete").size(), 1u);
  EXPECT_TRUE(store_.seen("edits.commit").empty());
}

TEST_F(StoreStatus, TheFiveNewestVersionsWhateverTheReplyOrder) {
  write_keys();
  app_found();
  // Seven versions, the reply in no order: the card shows the five made last.
  StoreJson data = StoreJson::array();
  // The creation month follows the minor number: 1.0.0 is from 2026-01 and 1.6.0 from 2026-07.
  // Sorted newest first and cut to five, the rows run from 1.6.0 to 1.2.0, and 1.1.0 and 1.0.0
  // drop out.
  for (int minor : {3, 0, 6, 1, 5, 2, 4}) {
    data.push_back({{"id", "v" + std::to_string(minor)},
                    {"attributes",
                     {{"versionString", "1." + std::to_string(minor) + ".0"},
                      {"appStoreState", minor == 6 ? "PREPARE_FOR_SUBMISSION" : "REPLACED_WITH_NEW_VERSION"},
                      {"createdDate", "2026-0" + std::to_string(minor + 1) + "-01T00:00:00Z"}}}});
  }
  store_.on("apps.appStoreVersions", {json(200, StoreJson{{"data", data}}.dump())});
  StoreStatusResult got = refresh(PlatformType::Ios);
  EXPECT_EQ(got.rows, (Rows{{"App Store", "1.6.0 — prepare for submission"},
                            {"App Store", "1.5.0 — replaced with new version"},
                            {"App Store", "1.4.0 — replaced with new version"},
                            {"App Store", "1.3.0 — replaced with new version"},
                            {"App Store", "1.2.0 — replaced with new version"}}));
}

TEST_F(StoreStatus, OnlyTheStoresOfThePlatformAreAsked) {
  write_keys();
  app_found();
  store_.on("apps.appStoreVersions", {json(200, R"({"data":[]})")});
  store_.on("edits.insert", {json(200, R"({"id":"e1"})")});
  struct Case {
    PlatformType platform;
    Rows rows;
  };
  // A store that was asked and has nothing still gets a row saying so. Desktop has no store, so it
  // gets no row and yet finishes as updated.
  for (const Case& c : {Case{PlatformType::Desktop, {}}, Case{PlatformType::Ios, {{"App Store", "No versions yet"}}},
                        Case{PlatformType::Android, {{"Google Play", "No releases on any track yet"}}}}) {
    // The record grows over the cases, so only the requests from this index on belong to the
    // current one.
    std::size_t before = store_.seen().size();
    StoreStatusResult got = refresh(c.platform);
    EXPECT_EQ(got.rows, c.rows) << static_cast<int>(c.platform);
    EXPECT_EQ(got.status, JobStatus::finished("Updated 09:05"));
    for (std::size_t i = before; i < store_.seen().size(); ++i) {
      // App Store Connect paths begin with /v1/; the paths of the Google requests don't, which
      // tells the two apart.
      bool apple = store_.seen()[i].path.rfind("/v1/", 0) == 0;
      EXPECT_EQ(apple, c.platform == PlatformType::Ios) << store_.seen()[i].path;
    }
  }
}

TEST_F(StoreStatus, FailuresOfOneStoreLeaveTheOtherRows) {
  // No App Store key: its line comes first, Google Play's rows stay.
  write_keys();
  // Replaces the whole .env, which drops the App Store settings. The account file it names was
  // written by the call above, so that call has to come first.
  project_.write(".env", "GOOGLE_PLAY_JSON_KEY=" + (project_ / "sa.json").string() + "\n");
  store_.on("edits.insert", {json(200, R"({"id":"e1"})")});
  StoreStatusResult one = refresh(PlatformType::IosAndroid);
  EXPECT_EQ(one.rows, (Rows{{"Google Play", "No releases on any track yet"}}));
  // One failed store makes the whole refresh failed, though the other's rows are there.
  EXPECT_EQ(one.status, JobStatus::failed("App Store: Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"));

  // Both fail: two lines, App Store first; a failed tracks read still deletes the edit.
  write_keys();
  store_.on("apps.list", {json(200, R"({"data":[]})")});
  // The edit still opens with the insert reply scripted above; only reading its tracks fails.
  store_.on("edits.tracks.list", {json(500, R"({"error":{"code":500,"message":"Backend error"}})")});
  StoreStatusResult both = refresh(PlatformType::IosAndroid);
  EXPECT_TRUE(both.rows.empty());
  EXPECT_EQ(both.status,
            JobStatus::failed("App Store: App with bundle ID 'com.example.app' not found in App Store Connect\n"
                              "Google Play: HTTP 500 Internal Server Error · Backend error"));
  // One delete for each refresh so far, including the one whose tracks read failed.
  EXPECT_EQ(store_.seen("edits.delete").size(), 2u);

  // No edit: nothing to delete.
  store_.on("edits.insert", {json(403, R"({"error":{"code":403,"message":"Denied"}})")});
  StoreStatusResult refused = refresh(PlatformType::Android);
  EXPECT_EQ(refused.status, JobStatus::failed("Google Play: HTTP 403 Forbidden: Denied"));
  // Still two, as the refused insert opened no edit.
  EXPECT_EQ(store_.seen("edits.delete").size(), 2u);
  EXPECT_TRUE(store_.seen("edits.commit").empty());
}

TEST(StoreStatusRows, AppStoreVersionTexts) {
  // Missing or ill-typed fields show as "?" instead of dropping the row: the second entry has no
  // attributes, and the third has the number 3 where text is expected.
  StoreJson data = StoreJson::parse(R"([{"attributes":{"versionString":"2.0","appStoreState":"IN_REVIEW"}},
                                        {"id":"no-attributes"},
                                        {"attributes":{"versionString":3,"appStoreState":"Mixed_Case"}}])");
  EXPECT_EQ(app_store_status_rows(app_store_version_texts(data)),
            (Rows{{"App Store", "2.0 — in review"}, {"App Store", "? — ?"}, {"App Store", "? — mixed case"}}));
  // Versions are read from an array; an object gives no texts.
  EXPECT_TRUE(app_store_version_texts(StoreJson::object()).empty());
}

TEST(StoreStatusRows, PlayReleaseTexts) {
  // The first release has no name and shows "—", with its numeric codes joined as "42, 43". The
  // second has a string in place of the code list, which leaves the codes empty and a space at the
  // end of the row. A track without a name shows "?", and alpha, having no releases, adds nothing.
  StoreJson reply = StoreJson::parse(R"({"tracks":[
      {"track":"production","releases":[{"status":"draft","versionCodes":[42,43]},
                                       {"name":"1.0","versionCodes":"7"}]},
      {"releases":[{"name":"x","status":"halted","versionCodes":["9"]}]},
      {"track":"alpha"}]})");
  EXPECT_EQ(play_status_rows(play_release_texts(reply)),
            (Rows{{"Google Play", "production: — · draft · versionCode 42, 43"},
                  {"Google Play", "production: 1.0 · ? · versionCode "},
                  {"Google Play", "?: x · halted · versionCode 9"}}));
  EXPECT_TRUE(play_release_texts(StoreJson::parse(R"({"kind":"x"})")).empty());
  // Strings are taken without their quotes, and other values as their JSON text, so 42 becomes
  // "42" and null becomes "null".
  EXPECT_EQ(json_string_list(StoreJson::parse(R"(["a",42,true,null])")),
            (std::vector<std::string>{"a", "42", "true", "null"}));
}

}  // namespace
}  // namespace mq
