// The App Store listing upload and its screenshot phase against the loopback
// App Store Connect.
#include "src/workspace/jobs/publish/app_store_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <mutex>

#include "src/core/civil_time.h"
#include "src/workspace/jobs/publish/app_store_screenshots.h"
#include "ui/async.h"
#include "ui/headless.h"
#include "tests/workspace/jobs/publish/publish_test_support.h"

namespace mq {
namespace {

using Lines = std::vector<std::string>;
using Ops = std::vector<std::string>;

// Sets up a loopback store that answers the successful path with one app, one editable version and
// one upload operation per screenshot. A test calls on() again for just the operations it is
// about. The version's localizations get no answer in this constructor, so each test registers its
// own list before it runs the job.
class AppStoreListing : public test::PublishJobTest {
 protected:
  AppStoreListing() {
    write_keys();
    store_.on("apps.list", {json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.app"}}]})")});
    // The state is editable and the version string equals inputs_.version below, so a default run
    // neither creates nor renames a version.
    store_.on("apps.appStoreVersions",
              {json(200, R"({"data":[{"id":"ver1","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION",
                                                                "versionString":"1.2.0",
                                                                "createdDate":"2026-01-01T00:00:00Z"}}]})")});
    store_.on("appScreenshots.get", {processed("COMPLETE")});
    store_.on("appStoreVersionLocalizations.update", {json(200, R"({"data":{}})")});
    store_.on("appStoreVersionLocalizations.screenshotSets", {json(200, R"({"data":[]})")});
    store_.on("appScreenshotSets.create", {json(201, R"({"data":{"id":"set1"}})")});
    // The set answers with one old screenshot, so a default run has to delete old1 before it
    // reserves the new one. Tests that want no deletions answer an empty list instead.
    store_.on("appScreenshotSets.screenshots", {json(200, R"({"data":[{"id":"old1"}]})")});
    // The upload URL in the reply points back at the fake store, so the image bytes arrive there
    // too and are recorded as "screenshot.chunk". One operation in the list means one chunk per
    // screenshot.
    store_.on(
        "appScreenshots.create", {[this](const httplib::Request&, httplib::Response& res) {
          res.status = 201;
          StoreJson reply = {{"data",
                              {{"id", "shot1"},
                               {"attributes",
                                {{"uploadOperations",
                                  {{{"method", "PUT"},
                                    {"url", store_.url("/asset-upload/a1")},
                                    {"requestHeaders", {{{"name", "Content-Type"}, {"value", "image/png"}}}}}}}}}}}};
          res.set_content(reply.dump(), "application/json");
        }});
    inputs_.project_folder = project_.path();
    inputs_.bundle_id = "com.example.app";
    inputs_.version = "1.2.0";
    inputs_.languages = {"en-US"};
    // Searched in a subfolder per language when no exported entry fits; the fr-FR iPad picture of
    // the first test is found this way.
    inputs_.ios_screenshot_folder = project_ / "fastlane/screenshots/ios";
  }
  // The state is placed between quotes, while errors is pasted in as raw JSON and must therefore
  // be a complete array.
  static test::StoreFake::Reply processed(std::string state, std::string errors = "[]") {
    return json(200, R"({"data":{"id":"shot1","type":"appScreenshots","attributes":{"assetDeliveryState":{"state":")" +
                         state + R"(","errors":)" + errors + "}}}}");
  }
  // Works on the fixture's current inputs_, so a test can change them and run again. The requests
  // recorded by store_ add up over the runs, which is why later checks in a test compare totals or
  // a count taken before.
  PublishOutcome run() {
    return test::run_task([&] { return upload_app_store_listing(inputs_, log_); });
  }
  // Reservations hand out ids "shot-1", "shot-2", … in order.
  void numbered_reservations() {
    // Replaces the fixed "shot1" reply for tests that follow several screenshots and need to tell
    // them apart by the id in the request path. The counter is raised before use, so the first
    // reservation is "shot-1" with its upload at /asset-upload/a1.
    store_.on("appScreenshots.create", {[this](const httplib::Request&, httplib::Response& res) {
                const int n = ++reserved_;
                StoreJson reply = {
                    {"data",
                     {{"id", "shot-" + std::to_string(n)},
                      {"attributes",
                       {{"uploadOperations",
                         {{{"method", "PUT"},
                           {"url", store_.url("/asset-upload/a" + std::to_string(n))},
                           {"requestHeaders", {{{"name", "Content-Type"}, {"value", "image/png"}}}}}}}}}}}};
                res.status = 201;
                res.set_content(reply.dump(), "application/json");
              }});
  }
  // Atomic because httplib may run handlers on several worker threads at once.
  std::atomic<int> reserved_{0};
  // Writes the file into the temporary project and pairs its path with the label, from which the
  // job later reads the display and the language. The content is plain text and no decodable
  // image, which is enough because the fake store decides how processing ends.
  ExportedImage image(std::string label, std::string file) {
    return {std::move(label), project_.write("out/" + file, "png-bytes")};
  }

  AppStoreListingInputs inputs_;
  // Copies share their lines: some tests pass log_ by value into a task and still read what the
  // job wrote from here.
  JobLog log_ = JobLog::in_memory();
};

// Follows a whole run with one language that exists and one that is added, and pins the request
// order, the request bodies and the complete log. The exact sequences are intended: a change to
// the order of steps has to be made here as well.
TEST_F(AppStoreListing, TextsNamesLanguagesAndScreenshots) {
  // The third entry has no locale and must be dropped, so the log names just de-DE and en-US.
  // de-DE is not among the languages of the run: it gets the app name but neither texts nor
  // screenshots.
  store_.on("appStoreVersions.localizations", {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}},
                                   {"id":"loc-de","attributes":{"locale":"de-DE"}},{"id":"x"}]})")});
  // One app info is live and one is editable. The name must go to the editable one, so the create
  // requests checked below name info-next as their parent.
  store_.on("apps.appInfos", {json(200, R"({"data":[{"id":"info-live","attributes":{"state":"READY_FOR_DISTRIBUTION"}},
                                                   {"id":"info-next","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})")});
  store_.on("appInfos.localizations", {json(200, R"({"data":[{"id":"ai-en","attributes":{"locale":"en-US"}}]})")});
  store_.on("appStoreVersionLocalizations.create", {json(201, R"({"data":{"id":"loc-fr"}})")});
  inputs_.app_name = "Fancy App";
  inputs_.languages = {"en-US", "fr-FR"};
  // The surrounding spaces are trimmed before the URL is sent, as the attributes checked below
  // show.
  inputs_.support_url = " https://example.test/help ";
  // The first text is sent as the description and the fourth as What's New. The empty ones are
  // left out of the request instead of being sent as empty strings, which would otherwise show up
  // in the exact comparison of the attributes.
  inputs_.store_texts["en-US"] = StoreText{"An app", "", "", "Fixes", ""};
  inputs_.store_texts["fr-FR"] = StoreText{"Une appli", "", "", "Corrections", ""};
  // The Android picture must be ignored: it has no upload among the expected operations and no
  // line in the expected log.
  inputs_.output_entries = {image("iOS iPhone 6.7\" Display [en-US] #1", "en-67-1.png"),
                            image("Android Phone [en-US] #1", "android.png")};
  project_.write("fastlane/screenshots/ios/fr-FR/iPad Pro (12.9-inch)-01.png", "png");

  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("Uploaded"));
  EXPECT_EQ(got.release, (ReleaseEntry{"ios", "1.2.0", 0, "Listing uploaded"}));
  // Compared as one ordered list, so an extra, missing or moved request fails too. All texts go
  // out before the first screenshot set is touched, which means that a refused text leaves the
  // screenshots in the store as they were.
  EXPECT_EQ(
      store_.operations(),
      (Ops{"apps.list", "apps.appStoreVersions", "appStoreVersions.localizations",
           // the name goes to the app info's localizations: de-DE is new there, en-US is not
           "apps.appInfos", "appInfos.localizations", "appInfoLocalizations.create", "appInfoLocalizations.update",
           "appStoreVersionLocalizations.update", "appStoreVersionLocalizations.create",
           // the language added in the run gets the name too
           "appInfoLocalizations.create",
           // en-US 6.7": the set is made, emptied, filled, its processing read
           "appStoreVersionLocalizations.screenshotSets", "appScreenshotSets.create", "appScreenshotSets.screenshots",
           "appScreenshots.delete", "appScreenshots.create", "screenshot.chunk", "appScreenshots.update",
           "appScreenshots.get",
           // fr-FR iPad from its folder
           "appStoreVersionLocalizations.screenshotSets", "appScreenshotSets.create", "appScreenshotSets.screenshots",
           "appScreenshots.delete", "appScreenshots.create", "screenshot.chunk", "appScreenshots.update",
           "appScreenshots.get"}));
  // Bodies are compared as parsed JSON, so spacing does not matter. An update names the existing
  // localization by id and carries no locale, unlike the create requests that follow.
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appInfoLocalizations.update")[0].body),
      StoreJson::parse(R"({"data":{"type":"appInfoLocalizations","id":"ai-en","attributes":{"name":"Fancy App"}}})"));
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appInfoLocalizations.create")[0].body),
      StoreJson::parse(R"({"data":{"type":"appInfoLocalizations","attributes":{"locale":"de-DE","name":"Fancy App"},
              "relationships":{"appInfo":{"data":{"type":"appInfos","id":"info-next"}}}}})"));
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appInfoLocalizations.create")[1].body),
      StoreJson::parse(R"({"data":{"type":"appInfoLocalizations","attributes":{"locale":"fr-FR","name":"Fancy App"},
              "relationships":{"appInfo":{"data":{"type":"appInfos","id":"info-next"}}}}})"));
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appStoreVersionLocalizations.update")[0].body)["data"]["attributes"],
      StoreJson::parse(R"({"description":"An app","supportUrl":"https://example.test/help","whatsNew":"Fixes"})"));
  // A new language travels with its texts but without What's New.
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appStoreVersionLocalizations.create")[0].body)["data"]["attributes"],
      StoreJson::parse(R"({"description":"Une appli","locale":"fr-FR","supportUrl":"https://example.test/help"})"));
  // The second set made is the one for fr-FR, so this pins the type name sent for the 12.9-inch
  // iPad display.
  EXPECT_EQ(
      StoreJson::parse(store_.seen("appScreenshotSets.create")[1].body)["data"]["attributes"]["screenshotDisplayType"],
      "APP_IPAD_PRO_3GEN_129");

  // "Authenticated" only once App Store Connect has answered a request with the token.
  EXPECT_EQ(log_.lines(), (Lines{"🔑 Authenticating with App Store Connect…",
                                 "🔍 Looking up app: com.example.app",
                                 "✅ Authenticated",
                                 "   App ID: app1",
                                 "🔍 Finding (or creating) app version…",
                                 "   Version ID: ver1",
                                 "🌐 Fetching localizations…",
                                 "   Found localizations: de-DE, en-US",
                                 "✏️  Setting app name to \"Fancy App\" on all localizations…",
                                 "📝 [en-US] Updating store text…",
                                 "🌐 [fr-FR] Adding language to App Store Connect…",
                                 "─── Locale: en-US (loc_id: loc-en) ───",
                                 "   ⏭  No files for iPhone 6.9\" Display [en-US] — skipping",
                                 "   📱 iPhone 6.7\" Display — 1 screenshot(s)",
                                 "   ⬆  en-67-1.png…",
                                 "   ✅ en-67-1.png",
                                 "   ⏭  No files for iPhone 6.5\" Display [en-US] — skipping",
                                 "   ⏭  No files for iPad Pro (12.9-inch) [en-US] — skipping",
                                 "─── Locale: fr-FR (loc_id: loc-fr) ───",
                                 "   ⏭  No files for iPhone 6.9\" Display [fr-FR] — skipping",
                                 "   ⏭  No files for iPhone 6.7\" Display [fr-FR] — skipping",
                                 "   ⏭  No files for iPhone 6.5\" Display [fr-FR] — skipping",
                                 "   📱 iPad Pro (12.9-inch) — 1 screenshot(s)",
                                 "   ⬆  iPad Pro (12.9-inch)-01.png…",
                                 "   ✅ iPad Pro (12.9-inch)-01.png",
                                 "🎉 App Store listing uploaded (store text + screenshots)"}));
}

// A failed add is kept for the end instead of stopping the job: the text and the screenshot of
// en-US are still sent, then the outcome carries the error of "hi" and no release entry.
TEST_F(AppStoreListing, ALanguageThatCouldNotBeAddedFailsTheRunOnceTheRestIsDone) {
  store_.on("appStoreVersions.localizations",
            {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  store_.on("appStoreVersionLocalizations.create",
            {json(409, R"({"errors":[{"title":"Conflict","detail":"Locale not allowed"}]})")});
  // "hi" comes first, so en-US can be served only if the job goes on after the failure.
  inputs_.languages = {"hi", "en-US"};
  inputs_.store_texts["en-US"] = StoreText{"An app", "", "", "", ""};
  inputs_.output_entries = {image("iOS iPhone 6.5\" Display [en-US] #1", "en-65.png")};

  PublishOutcome got = run();
  EXPECT_EQ(got.status,
            JobStatus::failed("[hi] Could not add language: HTTP 409 Conflict · Conflict: Locale not allowed"));
  EXPECT_FALSE(got.release);
  Lines lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   ⚠️  [hi] Could not add language: HTTP 409 Conflict · Conflict: Locale not allowed"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "⚠️  No localization found for hi — skipping (create it in App Store Connect first)"),
            lines.end());
  // The rest was done, and no 🎉 line.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   ✅ en-65.png"), lines.end());
  // Displays are handled in the order 6.9", 6.7", 6.5", iPad, so the iPad skip is the last thing
  // logged for en-US and nothing may follow it in a failed run.
  EXPECT_EQ(lines.back(), "   ⏭  No files for iPad Pro (12.9-inch) [en-US] — skipping");
  EXPECT_EQ(store_.seen("appStoreVersionLocalizations.update").size(), 1u);
}

// Without the list the job cannot know which languages exist. It has to stop here, since treating
// the refusal as an empty list would make it try to create languages that may be there already.
TEST_F(AppStoreListing, ARefusedLocalizationListFailsTheJob) {
  store_.on("appStoreVersions.localizations",
            {json(403, R"({"errors":[{"title":"Forbidden","detail":"This key cannot read this version"}]})")});
  PublishOutcome got = run();
  EXPECT_EQ(got.status,
            JobStatus::failed(
                "Localization fetch failed: HTTP 403 Forbidden · Forbidden: This key cannot read this version"));
  EXPECT_EQ(log_.lines().back(), "🌐 Fetching localizations…");
  EXPECT_TRUE(store_.seen("appStoreVersionLocalizations.create").empty());
}

TEST_F(AppStoreListing, WhatsNewIsRetriedWithoutOnlyWhenItWasSent) {
  store_.on("appStoreVersions.localizations",
            {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  const std::string refusal = R"({"errors":[{"title":"Invalid","detail":"whatsNew not allowed"}]})";
  // The replies are given out in order: 409 to the first attempt, 200 to the second one that
  // leaves What's New out.
  store_.on("appStoreVersionLocalizations.update", {json(409, refusal), json(200, "{}")});
  inputs_.store_texts["en-US"] = StoreText{"An app", "", "", "Fixes", ""};
  PublishOutcome retried = run();
  EXPECT_EQ(retried.status, JobStatus::finished("Uploaded"));
  auto updates = store_.seen("appStoreVersionLocalizations.update");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_FALSE(StoreJson::parse(updates[1].body)["data"]["attributes"].contains("whatsNew"));
  Lines lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   ⚠️  [en-US] What's New not accepted (first version?) — the rest was saved"),
            lines.end());

  // Without What's New there is nothing to leave out: the first refusal ends the job.
  store_.on("appStoreVersionLocalizations.update", {json(409, refusal)});
  // Text made of spaces counts as empty, so no What's New is sent and the retry has no ground.
  inputs_.store_texts["en-US"].whats_new = "  ";
  PublishOutcome refused = run();
  EXPECT_EQ(refused.status, JobStatus::failed("[en-US] Store text: HTTP 409 Conflict · Invalid: whatsNew not allowed"));
  // Two updates from the first run and one from this run make three; a retry here would make four.
  EXPECT_EQ(store_.seen("appStoreVersionLocalizations.update").size(), 3u);
  // Neither run asks for a screenshot set: the first has no pictures to upload, and the second
  // ends at the store text.
  EXPECT_TRUE(store_.seen("appStoreVersionLocalizations.screenshotSets").empty());
}

TEST_F(AppStoreListing, ANameThatCannotBeSetIsAWarning) {
  store_.on("appStoreVersions.localizations",
            {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  // The only app info is live, so there is none that can take the name. The job logs a warning and
  // still finishes, because the name is not allowed to hold up the rest of the listing.
  store_.on("apps.appInfos",
            {json(200, R"({"data":[{"id":"info-live","attributes":{"state":"READY_FOR_DISTRIBUTION"}}]})")});
  inputs_.app_name = "Fancy";
  EXPECT_EQ(run().status, JobStatus::finished("Uploaded"));
  Lines lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   ⚠️  Could not set name for en-US: No editable app info in App Store Connect"),
            lines.end());

  // An empty name asks nothing.
  inputs_.app_name = "";
  // Counted after the first run, so an equal count afterwards means that the run with the empty
  // name sent no app info request at all.
  std::size_t before = store_.seen("apps.appInfos").size();
  run();
  EXPECT_EQ(store_.seen("apps.appInfos").size(), before);
}

TEST_F(AppStoreListing, TooManyScreenshotsFailBeforeAnythingIsDeleted) {
  store_.on("appStoreVersions.localizations",
            {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  inputs_.languages = {};  // the screenshots of "en-US" all the same
  // Eleven pictures are one more than a set may hold.
  for (int i = 1; i <= 11; ++i) {
    inputs_.output_entries.push_back(
        image("iOS iPad Pro (12.9-inch) [en-US] #" + std::to_string(i), "ipad-" + std::to_string(i) + ".png"));
  }
  // This single 6.7" picture is within the limit and its display comes before the iPad. That its
  // set is not even read shows that the counts of all displays are checked first; checking display
  // by display would already have replaced the phone screenshots when the iPad fails.
  inputs_.output_entries.push_back(image("iOS iPhone 6.7\" Display [en-US] #1", "phone.png"));
  PublishOutcome got = run();
  EXPECT_EQ(got.status,
            JobStatus::failed("[en-US] iPad Pro (12.9-inch): 11 screenshots; App Store Connect takes at most 10"));
  EXPECT_TRUE(store_.seen("appStoreVersionLocalizations.screenshotSets").empty());
  EXPECT_TRUE(store_.seen("appScreenshots.delete").empty());
}

// App Store Connect has no 6.9" type and refuses a set of one: the 6.9" screenshots
// fill the 6.7" set, and the 6.7" ones then leave that set alone.
TEST_F(AppStoreListing, TheLargestIphoneFillsTheOneSetOfBothSizes) {
  store_.on("appStoreVersions.localizations",
            {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  store_.on("appScreenshotSets.screenshots", {json(200, R"({"data":[]})")});
  // Both displays lead to the set type APP_IPHONE_67. The 6.9" one is handled first and takes the
  // set.
  inputs_.output_entries = {image("iOS iPhone 6.9\" Display [en-US] #1", "en-69-1.png"),
                            image("iOS iPhone 6.7\" Display [en-US] #1", "en-67-1.png")};
  PublishOutcome got = run();
  EXPECT_EQ(got.status, JobStatus::finished("Uploaded"));
  const auto sets = store_.seen("appScreenshotSets.create");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(StoreJson::parse(sets[0].body)["data"]["attributes"]["screenshotDisplayType"], "APP_IPHONE_67");
  const auto reserved = store_.seen("appScreenshots.create");
  // One reservation means that en-67-1.png was not sent. Filling the same set a second time would
  // begin by emptying it, and the 6.9" screenshots just uploaded would be lost.
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_EQ(StoreJson::parse(reserved[0].body)["data"]["attributes"]["fileName"], "en-69-1.png");
  const Lines lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   ⏭  iPhone 6.7\" Display [en-US] — its set holds the iPhone 6.9\" Display screenshots — skipping"),
            lines.end());
}

// Covers the choice of the version before any language is touched: a new one is created next to an
// older live one, an editable one is renamed to the project's version, and a project still at the
// live version is turned away.
TEST_F(AppStoreListing, TheProjectsVersionAgainstTheLiveOne) {
  const std::string live_110 =
      R"({"id":"ver-live","attributes":{"versionString":"1.1.0","appStoreState":"READY_FOR_SALE",
                                        "createdDate":"2026-01-01T00:00:00Z"}})";
  // One state of the store, the project's version and what must come of them. When error is set,
  // ops is the complete list of requests and the two fields after it are not checked; otherwise
  // ops is only the beginning of the list.
  struct Case {
    std::string what;
    std::string versions;  // the list's data
    std::string version;
    std::string error;  // empty: uploaded
    Ops ops;            // the operations up to the localizations of the version prepared
    // The id of the version whose localizations must be read.
    std::string prepared;
    std::string log;  // a line the log holds
  };
  const Case cases[] = {
      {"1.1.0 live, the project at 1.2.0: the version is created", "[" + live_110 + "]", "1.2.0", "",
       {"apps.list", "apps.appStoreVersions", "appStoreVersions.create", "appStoreVersions.localizations"},
       "ver-new", "   Version ID: ver-new"},
      {"the project still at the live version: nothing is written", "[" + live_110 + "]", "1.1.0",
       "1.1.0 is already live in the App Store — raise the version in the Version step first",
       {"apps.list", "apps.appStoreVersions"}, "", ""},
      {"a rejected 1.1.1 after the live one takes the project's version",
       "[" + live_110 + R"(,{"id":"ver-next","attributes":{"versionString":"1.1.1","appStoreState":"REJECTED",
                                                         "createdDate":"2026-02-01T00:00:00Z"}}])",
       "1.2.0", "", {"apps.list", "apps.appStoreVersions", "appStoreVersions.update", "appStoreVersions.localizations"},
       "ver-next", "   ✏️  Version 1.1.1 in App Store Connect is now 1.2.0"},
  };
  for (const Case& c : cases) {
    // The requests of run() reach this fake and not store_, so every case starts with an empty
    // record and its own answers.
    test::StoreFake fake;
    // A new fake also needs the public key and the key id against which it checks the tokens of
    // the requests.
    fake.verify_tokens(test::shared_key(true).public_pem, "K1");
    fake.on("apps.list", {json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.app"}}]})")});
    fake.on("apps.appStoreVersions", {json(200, R"({"data":)" + c.versions + "}")});
    fake.on("appStoreVersions.create", {json(201, R"({"data":{"id":"ver-new","type":"appStoreVersions"}})")});
    fake.on("appStoreVersions.update", {json(200, R"({"data":{"id":"ver-next","type":"appStoreVersions"}})")});
    // No localizations here and no languages below leave nothing to upload, so a run that settles
    // on a version ends as "Uploaded" right away.
    fake.on("appStoreVersions.localizations", {json(200, R"({"data":[]})")});
    inputs_.version = c.version;
    inputs_.languages = {};
    // A fresh log for each case, so that a line from an earlier case cannot satisfy the search
    // below.
    log_ = JobLog::in_memory();
    PublishOutcome got = run();
    Ops ops = fake.operations();
    // Cuts off what comes after the expected beginning. The min matters when too few requests were
    // made: resize to a larger size would pad the list with empty names and blur the failure
    // message.
    ops.resize(std::min(ops.size(), c.ops.size()));
    EXPECT_EQ(ops, c.ops) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(got.status, JobStatus::failed(c.error)) << c.what;
      // Checks the uncut list: for the live 1.1.0 exactly the two reads are allowed, and a third
      // request would mean that the job went on after refusing.
      EXPECT_EQ(fake.operations().size(), c.ops.size()) << c.what;
      continue;
    }
    EXPECT_EQ(got.status, JobStatus::finished("Uploaded")) << c.what;
    // The id in the path tells which version the job settled on: the created "ver-new" or the
    // renamed "ver-next", and not "ver-live".
    EXPECT_EQ(fake.seen("appStoreVersions.localizations")[0].path,
              "/v1/appStoreVersions/" + c.prepared + "/appStoreVersionLocalizations")
        << c.what;
    const Lines lines = log_.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end()) << c.what;
  }
}

TEST_F(AppStoreListing, AScreenshotAppStoreConnectCouldNotProcessFailsItsLanguage) {
  store_.on("appStoreVersions.localizations", {json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}},
                                                                     {"id":"loc-de","attributes":{"locale":"de-DE"}}]})")});
  numbered_reservations();
  // The first screenshot (en-US) fails after a while; the second (de-DE) is processed.
  std::mutex mutex;
  // Reads per screenshot id. The handler runs on the server's threads, hence the mutex; the test
  // looks at the map only after the job has ended.
  std::map<std::string, int> reads;
  store_.on("appScreenshots.get", {[&](const httplib::Request& req, httplib::Response& res) {
              std::lock_guard lock(mutex);
              // Takes what follows the last slash, so a path ending in "/shot-1" gives "shot-1".
              const std::string id = req.path.substr(req.path.rfind('/') + 1);
              const int n = ++reads[id];
              // The first two reads of either screenshot say UPLOAD_COMPLETE. From the third read
              // on, shot-1 is FAILED and shot-2 is COMPLETE, so the job has to poll before it
              // learns of the failure.
              std::string state = n < 3 ? "UPLOAD_COMPLETE" : id == "shot-1" ? "FAILED" : "COMPLETE";
              StoreJson reply = {{"data",
                                  {{"id", id},
                                   {"type", "appScreenshots"},
                                   {"attributes",
                                    {{"assetDeliveryState",
                                      {{"state", state},
                                       {"errors", state == "FAILED" ? StoreJson::parse(R"([{"code":"IMAGE_INCORRECT_DIMENSIONS",
                                                 "description":"The dimensions of the image are wrong"}])")
                                                                    : StoreJson::array()}}}}}}}};
              res.set_content(reply.dump(), "application/json");
            }});
  inputs_.languages = {"en-US", "de-DE"};
  inputs_.output_entries = {image("iOS iPhone 6.5\" Display [en-US] #1", "en-65.png"),
                            image("iOS iPhone 6.5\" Display [de-DE] #1", "de-65.png")};
  // The job waits between two reads of the processing state, so the test moves the virtual time
  // forward itself instead of calling run().
  ui::TestHost host;
  std::optional<PublishOutcome> out;
  // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
  // parameters in its own frame, but would reach captures through the lambda object, which is gone
  // once this statement ends while the job is still waiting. The result comes back through the
  // pointer.
  ui::spawn([](AppStoreListingInputs in, JobLog log, std::optional<PublishOutcome>* result) -> ui::Task<void> {
    auto job = upload_app_store_listing(std::move(in), std::move(log));
    result->emplace(co_await std::move(job));
  }(inputs_, log_, &out));
  host.settle();
  // The cap of 100 intervals turns a job that never ends into a failed assertion below instead of
  // an endless loop.
  for (int waits = 0; !out && waits < 100; ++waits) host.advance(kProcessingPollInterval);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->status, JobStatus::failed("[en-US] en-65.png: App Store Connect could not process it: The dimensions "
                                           "of the image are wrong"));
  EXPECT_FALSE(out->release);
  // The other language went on and was processed.
  EXPECT_EQ(reads["shot-2"], 3);
  const Lines lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   ✅ de-65.png"), lines.end());
  // find() == 0 holds only for a line that begins with the sign, so this counts closing success
  // lines; one failed language is enough to suppress it.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("🎉") == 0; }), 0);
}

TEST_F(AppStoreListing, AListingLongerThanATokenLivesSignsAnewOnTheWay) {
  // Ten languages × three sets × ten screenshots, each screenshot processed on
  // its 21st read: every set waits 40 s, the whole run 20 minutes, past the
  // 19 minutes a token lives.
  std::vector<std::string> languages;
  std::string listed = R"({"data":[)";
  for (int l = 0; l < 10; ++l) {
    const std::string language = "l" + std::to_string(l);
    languages.push_back(language);
    // The comma goes before each entry except the first. Language l0 gives
    // {"id":"loc-l0","attributes":{"locale":"l0"}}; the list stays open until the closing brackets
    // are added where it is registered.
    listed += (l ? "," : "") + std::string(R"({"id":"loc-)") + language + R"(","attributes":{"locale":")" + language +
              R"("}})";
    // The 6.9" display is left out because it would fill the same set as the 6.7" one. These three
    // types give three separate sets per language, 30 in all.
    for (const char* type : {"iPhone 6.7\" Display", "iPhone 6.5\" Display", "iPad Pro (12.9-inch)"}) {
      // Ten is the most a set may hold, so each set is full without running into the limit.
      for (int i = 1; i <= 10; ++i) {
        inputs_.output_entries.push_back(image("iOS " + std::string(type) + " [" + language + "] #" + std::to_string(i),
                                               language + "-" + std::string(type).substr(0, 8) + std::to_string(i) +
                                                   ".png"));
      }
    }
  }
  store_.on("appStoreVersions.localizations", {json(200, listed + "]}")});
  store_.on("appScreenshotSets.screenshots", {json(200, R"({"data":[]})")});
  numbered_reservations();
  std::mutex mutex;
  std::map<std::string, int> reads;
  store_.on("appScreenshots.get", {[&](const httplib::Request& req, httplib::Response& res) {
              std::lock_guard lock(mutex);
              const std::string id = req.path.substr(req.path.rfind('/') + 1);
              // Twenty reads come back unfinished and the 21st is complete, so there are 20 waits
              // per set. With 40 s per set that is 2 s a wait, and 30 sets × 40 s make 1200 s, one
              // minute more than a token lives.
              const std::string state = ++reads[id] < 21 ? "UPLOAD_COMPLETE" : "COMPLETE";
              res.set_content(R"({"data":{"id":")" + id + R"(","type":"appScreenshots","attributes":)"
                                                          R"({"assetDeliveryState":{"state":")" +
                                  state + R"(","errors":[]}}}})",
                              "application/json");
            }});
  inputs_.languages = languages;

  ui::TestHost host;
  // The wall clock that signs tokens, and by which the fake judges them, moves with the virtual one.
  const auto start = host.executor().now();
  // For as long as this object lives, the wall clock is a fixed start plus the whole seconds of
  // virtual time gone by. Without it the test would skip 20 virtual minutes while the token times
  // hardly moved, and no token would ever run out.
  ScopedClock clock([&host, start] {
    return std::int64_t{1'767'225'600} +
           std::chrono::duration_cast<std::chrono::seconds>(host.executor().now() - start).count();
  });
  std::optional<PublishOutcome> out;
  ui::spawn([](AppStoreListingInputs in, JobLog log, std::optional<PublishOutcome>* result) -> ui::Task<void> {
    auto job = upload_app_store_listing(std::move(in), std::move(log));
    result->emplace(co_await std::move(job));
  }(inputs_, log_, &out));
  host.settle();
  int waits = 0;
  // Thirty sets with 20 waits each need at least 600 rounds; the cap of 2000 leaves room and still
  // ends a job that hangs. The counter is declared outside the loop because the check on the
  // elapsed time uses it.
  for (; !out && waits < 2000; ++waits) host.advance(kProcessingPollInterval);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->status, JobStatus::finished("Uploaded"));
  // Guards the test itself: if a shorter poll interval let the run fit into the life of one token,
  // the check for a second token would have no meaning.
  EXPECT_GT(waits * kProcessingPollInterval, std::chrono::minutes(19));
  // 10 languages × 3 sets × 10 screenshots, each confirmed once after its upload.
  EXPECT_EQ(store_.seen("appScreenshots.update").size(), 300u);
  // No request was refused (the fake fails the test on any), and the tokens changed on the way.
  std::set<std::string> tokens;
  for (const test::FakeRequest& r : store_.seen()) {
    // Counts only requests under /v1/. The uploads to /asset-upload/ are left out, so whatever
    // authorization value they carry cannot pass for a second token.
    if (r.path.rfind("/v1/", 0) == 0) tokens.insert(r.authorization);
  }
  EXPECT_GE(tokens.size(), 2u);
}

TEST(ScreenshotFiles, ExportedEntriesElseTheLanguageFolder) {
  test::TempDir dir;
  // Index 1 is the 6.7" iPhone, which stands after the 6.9" one in the table.
  const ScreenshotDisplayType& phone67 = screenshot_display_types[1];
  auto kept = dir.write("out/a.png", "x");
  std::vector<ExportedImage> entries = {
      {"iOS iPhone 6.7\" Display [en-US] #2", kept},
      {"iOS iPhone 6.7\" Display [en-US] #1", dir / "out/deleted.png"},
      {"iOS iPhone 6.5\" Display [en-US] #1", kept},
      {"Android Phone [en-US] #1", kept},
      // the language test is a plain substring test on the whole label
      {"iOS iPhone 6.7\" Display [fr-FR] #1 en-US", kept},
  };
  // The first entry and the last one match, the latter only because "en-US" also occurs at the end
  // of its fr-FR label. deleted.png was never written, so its entry is dropped, and the other two
  // are for different displays.
  EXPECT_EQ(choose_screenshot_files("en-US", phone67, entries, dir / "ios"),
            (std::vector<std::filesystem::path>{kept, kept}));

  // Written in the wrong order on purpose: the result must be sorted by name. The comparison is
  // case-sensitive, so the files ending in ".PNG" or starting with "iphone" are passed over, as is
  // the one for the 6.5" display.
  dir.write("ios/de-DE/iPhone 6.7\" Display-02.png", "x");
  dir.write("ios/de-DE/iPhone 6.7\" Display-01.png", "x");
  dir.write("ios/de-DE/iPhone 6.7\" Display-03.PNG", "x");
  dir.write("ios/de-DE/iphone 6.7\" Display-04.png", "x");
  dir.write("ios/de-DE/iPhone 6.5\" Display-01.png", "x");
  // No label contains "de-DE", so the language folder is used.
  EXPECT_EQ(choose_screenshot_files("de-DE", phone67, entries, dir / "ios"),
            (std::vector<std::filesystem::path>{dir / "ios/de-DE/iPhone 6.7\" Display-01.png",
                                                dir / "ios/de-DE/iPhone 6.7\" Display-02.png"}));
  // Neither an entry nor a folder exists for this language, which gives an empty list and no
  // error.
  EXPECT_TRUE(choose_screenshot_files("it-IT", phone67, entries, dir / "ios").empty());
  // A language that is no plain folder name finds no folder.
  dir.write("ios/iPhone 6.7\" Display-01.png", "x");
  // From ios/de-DE, ".." would lead to ios, where the file written just above has a fitting name.
  // The empty result therefore comes from the check on the language and not from a lack of files.
  EXPECT_TRUE(choose_screenshot_files("..", phone67, entries, dir / "ios/de-DE").empty());
}

}  // namespace
}  // namespace mq
