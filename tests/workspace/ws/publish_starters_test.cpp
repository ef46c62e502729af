// The publishing starters of the workspace handle: the precondition each checks,
// what it writes to the job's status, log and drawer, what it hands the job, and
// the rules for the build App Review submits and the Play release notes.
#include "src/workspace/ws/publish_starters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/workspace/pages/publish_workspace.h"

namespace mq {
namespace {

using Lines = std::vector<std::string>;
using Notes = std::vector<std::pair<std::string, std::string>>;

ReleaseRecord release(std::string platform, std::string version, std::uint32_t build, std::string action) {
  return {"2026-01-01 10:00", std::move(platform), std::move(version), build, std::move(action)};
}

TEST(PublishStarterRules, AppReviewSubmitsTheNewestUploadedIosBuild) {
  const std::vector<ReleaseRecord> history = {
      release("ios", "1.3.0", 0, "Listing uploaded"),
      release("android", "1.3.0", 12, "Released to internal (draft)"),
      release("ios", "1.2.0", 7, "Uploaded build"),
      release("ios", "1.1.0", 5, "Uploaded build"),
  };
  EXPECT_EQ(newest_uploaded_build(history), (BuildToSubmit{"1.2.0", 7}));
  // An Android record or another action never counts, whatever it says.
  EXPECT_EQ(newest_uploaded_build({release("android", "2.0.0", 9, "Uploaded build"),
                                   release("ios", "2.0.0", 9, "Submitted for review"),
                                   release("ios", "2.0.0", 9, "Uploaded build again")}),
            std::nullopt);
  EXPECT_EQ(newest_uploaded_build({}), std::nullopt);
}

TEST(PublishStarterRules, PlayReleaseNotesKeepTheFilledLanguagesInOrder) {
  const std::string long_note(800, 'x');
  std::map<std::string, StoreText> texts;
  texts["en-US"].whats_new = "  Small fixes \n";
  texts["hi"].whats_new = "   ";
  texts["zh-Hans"].whats_new = long_note;
  EXPECT_EQ(play_release_notes({"en-US", "hi", "zh-Hans", "fr-FR"}, texts),
            (Notes{{"en-US", "Small fixes"}, {"zh-CN", std::string(500, 'x')}}));

  // Counted in characters, not bytes: 501 four-byte characters keep 500.
  std::string wide;
  for (int i = 0; i < 501; ++i) wide += "\U0001F600";
  texts["tr"].whats_new = wide;
  const auto note = play_release_note("tr", texts);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->first, "tr-TR");
  EXPECT_EQ(note->second, wide.substr(0, 500 * 4));
  EXPECT_EQ(play_release_note("ar-SA", texts), std::nullopt);
}

class PublishStarters : public test::PublishWorkspaceTest {
 protected:
  // The bundles here are stand-ins: their checks pass, so a release is not refused for them.
  PublishStarters() {
    services().verify_aab = [](std::filesystem::path, std::string, ProjectState, BuiltFile) {
      return std::vector<CheckRow>{{"Signed", "upload key", true}};
    };
  }
  void open(const ProjectState& s) {
    write_project(s);
    mount();
  }
  JobStatus status(JobKind kind) const { return job_status(ws().job_states(), kind); }
  Lines log(JobKind kind) const { return ws().job_log(kind).peek().lines(); }
  std::pair<bool, JobKind> drawer() const { return {ws().drawer_open.peek(), ws().drawer_job.peek()}; }
};

// Each refused start: its text as the failed status, the drawer on the job, and
// the log as the table says (the listings' emptied, the others' kept).
TEST_F(PublishStarters, RefusedStarts) {
  struct Case {
    std::string what;
    std::function<void(ProjectState&)> arrange;
    JobKind kind;
    std::function<void(const Ws&)> start;
    std::string error;
    bool log_kept;
    std::string built_file = "";  // a file put in the project folder first
    bool reads_ipa = false;       // refused once the IPA's version, read on the pool, is in
  };
  const Case cases[] = {
      {"version with four parts", [](ProjectState& s) { s.version = "1.2.3.4"; }, JobKind::AppStoreListing,
       [](const Ws& ws) { ws.start_app_store_listing(); }, "Set a valid version (e.g. 1.2.0) in the Version step.",
       false},
      // a blank version is filled in when the project opens, so it is blanked later
      {"empty version", [](ProjectState&) {}, JobKind::AppStoreListing,
       [](const Ws& ws) { ws.start_app_store_listing(); }, "Set a valid version (e.g. 1.2.0) in the Version step.",
       false},
      {"no IPA", [](ProjectState&) {}, JobKind::IpaUpload, [](const Ws& ws) { ws.start_ipa_upload(); },
       "No IPA yet — build one in the Build step.", true},
      {"no uploaded build and no IPA",
       [](ProjectState& s) { s.releases = {release("ios", "1.2.0", 0, "Listing uploaded")}; }, JobKind::AppReview,
       [](const Ws& ws) { ws.start_review_submission(); }, "No build to submit — upload an IPA first.", true},
      // Reading an archive's version needs `plutil`, which only a Mac has.
      {"no uploaded build and an IPA whose version cannot be read", [](ProjectState&) {}, JobKind::AppReview,
       [](const Ws& ws) { ws.start_review_submission(); }, "No build to submit — upload an IPA first.", true,
       "app.ipa", true},
      {"no AAB", [](ProjectState&) {}, JobKind::PlayRelease, [](const Ws& ws) { ws.start_play_release(); },
       "No AAB yet — build one in the Build step.", true},
  };
  for (const Case& c : cases) {
    ProjectState s = publish_project();
    c.arrange(s);
    open(s);
    built("app.IPA");  // the extension is compared exactly
    if (!c.built_file.empty()) built(c.built_file);
    std::filesystem::create_directories(folder() / "folder.ipa");  // not a file
    ws().refresh.set(ws().refresh.peek() + 1);
    host().settle();
    if (c.what == "empty version") (void)ws().change_project([](ProjectState& p) { p.version = " "; });
    ws().job_log(c.kind).set(JobLogLines{"🔑 the previous run"});
    ws().drawer_open.set(false);
    const std::string before = test::slurp(project_state_path(folder()));

    c.start(ws());
    if (c.reads_ipa) {
      ASSERT_TRUE(advance_until([&] { return !status(c.kind).is_running(); })) << c.what;
    }
    EXPECT_EQ(status(c.kind), JobStatus::failed(c.error)) << c.what;
    EXPECT_EQ(drawer(), std::pair(true, c.kind)) << c.what;
    EXPECT_EQ(log(c.kind), c.log_kept ? Lines{"🔑 the previous run"} : Lines{}) << c.what;
    host().settle();
    EXPECT_EQ(status(c.kind), JobStatus::failed(c.error)) << c.what << ": nothing ran";
    EXPECT_TRUE(store_.seen().empty()) << c.what;
    EXPECT_EQ(test::slurp(project_state_path(folder())), before) << c.what;
    leave();
  }
}

// Each start that goes ahead: the running status and an empty log at once, the
// drawer on the job, and the job's final status once it ends.
TEST_F(PublishStarters, StartsSetRunningEmptyTheLogAndShowTheJob) {
  struct Case {
    std::string what;
    JobKind kind;
    std::function<void(const Ws&)> start;
    std::string running;
  };
  const Case cases[] = {
      {"App Store listing", JobKind::AppStoreListing, [](const Ws& ws) { ws.start_app_store_listing(); }, "Uploading…"},
      {"IPA upload", JobKind::IpaUpload, [](const Ws& ws) { ws.start_ipa_upload(); }, "Uploading IPA…"},
      {"App Review", JobKind::AppReview, [](const Ws& ws) { ws.start_review_submission(); }, "Submitting 1.2.0 (7)…"},
      {"Play listing with an empty version", JobKind::PlayListing, [](const Ws& ws) { ws.start_play_listing(); },
       "Uploading…"},
      {"Play release", JobKind::PlayRelease, [](const Ws& ws) { ws.start_play_release(); }, "Releasing to beta…"},
  };
  for (const Case& c : cases) {
    ProjectState s = publish_project();
    s.version = "  1.2.0 ";
    s.play_track = "beta";
    s.releases = {release("ios", "1.3.0", 0, "Listing uploaded"), release("ios", "1.2.0", 7, "Uploaded build")};
    open(s);
    built("app.ipa");
    built("app.aab");
    ws().refresh.set(ws().refresh.peek() + 1);
    host().settle();
    if (c.kind == JobKind::PlayListing) (void)ws().change_project([](ProjectState& p) { p.version = ""; });
    ws().job_log(c.kind).set(JobLogLines{"🔑 the previous run"});

    c.start(ws());
    EXPECT_EQ(status(c.kind), JobStatus::running(c.running)) << c.what;
    EXPECT_EQ(log(c.kind), Lines{}) << c.what;
    EXPECT_EQ(drawer(), std::pair(true, c.kind)) << c.what;
    run_jobs();
    // No store answers these (no keys): each ends failed, with its own text.
    EXPECT_EQ(status(c.kind).phase(), JobPhase::Failed) << c.what;
    EXPECT_TRUE(read_project().releases.size() == 2) << c.what;
    leave();
  }
}

// Without an "Uploaded build" record App Review takes the IPA's own version,
// read on the blocking pool (here by stand-ins for `unzip` and `plutil`): the
// starter returns before the read ends, running (its button off, so a second
// click starts nothing), and the job starts when the read comes back.
TEST_F(PublishStarters, AppReviewReadsTheIpasVersionOffTheUiThread) {
  test::TempDir tools;
  for (const auto& [name, body] :
       {std::pair{"unzip", "[ \"$1\" = -Z1 ] && echo Payload/App.app/Info.plist || echo plist"},
        std::pair{"plutil", "cat > /dev/null; echo '{\"CFBundleShortVersionString\":\"1.2.0\",\"CFBundleVersion\":\"7\"}'"}}) {
    std::filesystem::permissions(tools.write(name, std::string("#!/bin/bash\n") + body + "\n"),
                                 std::filesystem::perms::owner_all);
  }
  test::ScopedEnv path("PATH", tools.path().string() + ":" + std::getenv("PATH"));
  write_keys();
  store_.on("apps.list",
            {test::StoreServer::json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.ios"}}]})")});
  store_.on("builds.list",
            {test::StoreServer::json(200, R"({"data":[{"id":"b1","attributes":{"processingState":"INVALID"}}]})")});
  open(publish_project());
  built("app.ipa");
  ws().refresh.set(ws().refresh.peek() + 1);
  host().settle();
  ws().job_log(JobKind::AppReview).set(JobLogLines{"🔑 the previous run"});

  ws().start_review_submission();
  EXPECT_EQ(status(JobKind::AppReview), JobStatus::running("Reading the IPA's version…"));
  EXPECT_EQ(log(JobKind::AppReview), Lines{"🔑 the previous run"});
  EXPECT_EQ(drawer(), std::pair(true, JobKind::AppReview));
  // Another job looked at meanwhile keeps the drawer: the job starting after the
  // read does not take it back.
  ws().drawer_job.set(JobKind::Build);
  ASSERT_TRUE(advance_until([&] { return status(JobKind::AppReview).phase() == JobPhase::Failed; }));
  EXPECT_EQ(status(JobKind::AppReview),
            JobStatus::failed("App Store Connect marked build 7 as INVALID — check the email Apple sent."));
  EXPECT_EQ(drawer(), std::pair(true, JobKind::Build));
  const auto lookups = store_.seen("builds.list");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].query.find("filter[preReleaseVersion.version]")->second, "1.2.0");
  EXPECT_EQ(lookups[0].query.find("filter[version]")->second, "7");
  EXPECT_EQ(log(JobKind::AppReview).front(), "🔑 Authenticating with App Store Connect…");
}

TEST_F(PublishStarters, TheJobsGetTheProjectAsItWasWhenTheyStarted) {
  write_keys();
  script_play_release();
  ProjectState s = publish_project();
  s.version = " 1.2.0 ";
  s.locales = {"en-US", "hi", "zh-Hans", "fr-FR"};
  s.store_texts["en-US"].whats_new = " Small fixes ";
  s.store_texts["hi"].whats_new = "";
  s.store_texts["zh-Hans"].whats_new = std::string(800, 'z');
  s.play_track = "alpha";
  s.play_release_status = "completed";
  open(s);
  built("app-release.aab");
  ws().refresh.set(ws().refresh.peek() + 1);
  host().settle();

  ws().start_play_release();
  ws().set_play_track("production");  // an edit after the start does not reach the job
  run_jobs();
  EXPECT_EQ(status(JobKind::PlayRelease), JobStatus::finished("1.2.0 (45) on alpha"));
  const auto update = store_.seen("edits.tracks.update");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].path, "/androidpublisher/v3/applications/com.example.android/edits/e1/tracks/alpha");
  const StoreJson body = StoreJson::parse(update[0].body);
  EXPECT_EQ(body["releases"][0]["status"], "completed");
  EXPECT_EQ(body["releases"][0]["releaseNotes"],
            StoreJson::parse(R"([{"language":"en-US","text":"Small fixes"},{"language":"zh-CN","text":")" +
                             std::string(500, 'z') + R"("}])"));
  // The release record comes before the final status and names the uploaded code.
  const ProjectState saved = read_project();
  ASSERT_FALSE(saved.releases.empty());
  EXPECT_EQ(saved.releases[0].platform, "android");
  EXPECT_EQ(saved.releases[0].version, "1.2.0");
  EXPECT_EQ(saved.releases[0].build, 45u);
  EXPECT_EQ(saved.releases[0].action, "Released to alpha (completed)");
  EXPECT_EQ(saved.play_track, "production");
}

TEST_F(PublishStarters, TheAppStoreListingGetsTheTrimmedVersion) {
  write_keys();
  store_.on("apps.list",
            {test::StoreServer::json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.ios"}}]})")});
  store_.on("apps.appStoreVersions", {test::StoreServer::json(200, R"({"data":[]})")});
  store_.on("appStoreVersions.create",
            {test::StoreServer::json(409, R"({"errors":[{"title":"Stop","detail":"here"}]})")});
  ProjectState s = publish_project();
  s.version = " 1.2.0 ";
  open(s);
  ws().start_app_store_listing();
  run_jobs();
  const auto created = store_.seen("appStoreVersions.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(StoreJson::parse(created[0].body)["data"]["attributes"]["versionString"], "1.2.0");
  EXPECT_EQ(status(JobKind::AppStoreListing).phase(), JobPhase::Failed);
  EXPECT_TRUE(read_project().releases.empty());  // a failed job records nothing
}

TEST_F(PublishStarters, ConnectionTestsAndTheRefreshLeaveTheDrawerAlone) {
  write_keys();
  store_.on("apps.list",
            {test::StoreServer::json(200, R"({"data":[{"id":"42","attributes":{"bundleId":"com.example.ios"}}]})")});
  store_.on("edits.insert", {test::StoreServer::json(200, R"({"id":"e1"})")});
  store_.on("edits.delete", {test::StoreServer::json(204, "")});
  ProjectState s = publish_project();
  s.ios_bundle_id = "  com.example.ios ";
  s.platform_type = PlatformType::Desktop;
  open(s);
  ws().drawer_open.set(false);
  ws().drawer_job.set(JobKind::Build);

  ws().start_app_store_check();
  ws().start_play_check();
  EXPECT_EQ(ws().asc_test.peek(), JobStatus::running("Connecting…"));
  EXPECT_EQ(ws().play_test.peek(), JobStatus::running("Connecting…"));
  ASSERT_TRUE(advance_until([&] { return !ws().asc_test.peek().is_running() && !ws().play_test.peek().is_running(); }));
  EXPECT_EQ(ws().asc_test.peek(), JobStatus::finished("Connected · com.example.ios found (app 42)"));
  EXPECT_EQ(ws().play_test.peek(), JobStatus::finished("Connected · can edit com.example.android"));

  auto rows = ui::make_signal(std::vector<StoreStatusRow>{{"App Store", "earlier"}});
  auto card = ui::make_signal(JobStatus::idle());
  ws().start_store_status_refresh(rows, card);
  EXPECT_EQ(card.peek(), JobStatus::running("Asking the stores…"));
  EXPECT_EQ(rows.peek(), (std::vector<StoreStatusRow>{{"App Store", "earlier"}}));  // until the refresh ends
  ASSERT_TRUE(advance_until([&] { return !card.peek().is_running(); }));
  EXPECT_EQ(card.peek().phase(), JobPhase::Finished);  // a desktop project asks neither store
  EXPECT_TRUE(rows.peek().empty());
  EXPECT_EQ(drawer(), std::pair(false, JobKind::Build));
  for (JobKind k : kAllJobKinds) EXPECT_EQ(status(k), JobStatus::idle());
}

}  // namespace
}  // namespace mq
