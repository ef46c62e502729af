// The Submit step and its store status card in the headless host over a
// workspace: the readiness rows of each store, the release stages and their
// buttons, the form controls saved at once, the history, and one click per store
// that runs its job against the loopback store fake.
#include "src/workspace/pages/submit_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/workspace/checks/store_limits.h"
#include "src/workspace/pages/store_status_card.h"
#include "src/workspace/view/step_pages.h"
#include "tests/workspace/pages/publish_workspace.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

CheckRow ok_row(std::string label) { return {std::move(label), "", true}; }

// The rows of a bundle whose checks all pass, its version as read from the file.
std::vector<CheckRow> passing_bundle() {
  return {{"Signer", "upload key", true}, {"Version", "1.2.0 (45)", true}, {"Target", "SDK 36", true}};
}

std::vector<std::string> texts(const std::vector<const ui::DomNode*>& nodes) {
  std::vector<std::string> out;
  for (const ui::DomNode* n : nodes) out.push_back(n->text());
  return out;
}

// The rows as "label|detail|ok|fix step".
std::vector<std::string> rows_text(const std::vector<ReadinessRow>& rows) {
  std::vector<std::string> out;
  for (const ReadinessRow& r : rows) {
    out.push_back(r.row.label + "|" + r.row.detail + "|" + (r.row.ok ? "ok" : "bad") + "|" +
                  std::string(step_info(r.fix).title));
  }
  return out;
}

TEST(SubmitRules, ExportSetsAndDescribedLanguages) {
  EXPECT_TRUE(is_ios_export_set("iOS iPhone 6.9\" Display [en-US] #1"));
  EXPECT_FALSE(is_ios_export_set("ios iPhone [en-US] #1"));
  EXPECT_FALSE(is_ios_export_set("Desktop iOS [en-US] #1"));
  EXPECT_TRUE(is_android_export_set("Android Phone [en-US] #2"));
  EXPECT_TRUE(is_android_export_set("Android Feature [fr-FR] #1"));
  EXPECT_FALSE(is_android_export_set("Android Tablet [fr-FR] #1"));

  std::map<std::string, StoreText> texts;
  texts["en-US"] = StoreText{"Boats", "", "", "", "Short"};
  texts["fr-FR"] = StoreText{"Bateaux", "", "", "", "   "};
  EXPECT_EQ(count_described_languages({"en-US", "fr-FR", "de-DE"}, texts), 1u);
  EXPECT_EQ(count_described_languages({}, texts), 0u);
  EXPECT_EQ(count_described_languages({"en-US"}, {}), 0u);
}

TEST(SubmitRules, BuildChecksRow) {
  EXPECT_EQ(build_checks_row({}), (CheckRow{"Build checks", "Checking…", false}));
  EXPECT_EQ(build_checks_row({ok_row("Signer"), ok_row("Target")}),
            (CheckRow{"Build checks", "Signer, identifiers, version and target all fine", true}));
  EXPECT_EQ(build_checks_row({ok_row("Signer"), {"Version", "1.0 is not 1.2.0", false}, {"Target", "34", false}}),
            (CheckRow{"Build checks", "Version: 1.0 is not 1.2.0", false}));
}

class SubmitReadiness : public ::testing::Test {
 protected:
  SubmitReadiness() {
    s_ = default_project_state();
    s_.ios_bundle_id = "com.example.ios";
    s_.android_bundle_id = "com.example.android";
    s_.version = "1.2.0";
    s_.locales = {"en-US", "fr-FR"};
    s_.store_texts["en-US"] = StoreText{"Boats", "", "", "", "Short"};
    s_.store_texts["fr-FR"] = StoreText{"Bateaux", "", "", "", "Court"};
    s_.support_url = "https://harbour.test/help";
    keys_.app_store = {ok_row("Key ID"), ok_row("Issuer ID"), ok_row("Private key (.p8)")};
    keys_.google_play = {ok_row("Service-account JSON")};
  }
  std::string image(const std::string& name) { return dir_.write(name, "png").string(); }
  std::vector<std::string> app_store() { return rows_text(app_store_readiness(s_, keys_, built_, {}, tested_)); }
  std::vector<std::string> google_play() { return rows_text(google_play_readiness(s_, keys_, built_, {}, tested_)); }

  test::TempDir dir_;
  ProjectState s_;
  CredentialChecks keys_;
  BuiltFiles built_;
  JobStatus tested_ = JobStatus::finished("Connected");  // the last connection test passed
};

TEST_F(SubmitReadiness, AllReadyButTheBuiltFiles) {
  s_.output_paths = {{"iOS iPhone 6.7\" Display [en-US] #1", image("a.png")},
                     {"Android Phone [en-US] #1", image("b.png")}};
  EXPECT_EQ(app_store(),
            (Texts{"Account|com.example.ios|ok|Accounts", "Version|1.2.0|ok|Version",
                   "Store text|2 of 2 languages described|ok|Store text",
                   "Screenshots|1 files · 1 of 2 languages|ok|Screenshots", "IPA|Not built yet|bad|Build"}));
  EXPECT_EQ(google_play(),
            (Texts{"Account|com.example.android|ok|Accounts", "Store text|2 of 2 languages described|ok|Store text",
                   "Screenshots|1 files|ok|Screenshots", "AAB|Not built yet|bad|Build"}));
}

TEST_F(SubmitReadiness, RowDetails) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::size_t app_store_row;  // the row looked at, by position
    std::string app_store;
    std::size_t google_play_row;
    std::string google_play;
  };
  const Case cases[] = {
      {"no support URL, a blank short description",
       [&] {
         s_.support_url = "  ";
         s_.store_texts["fr-FR"].short_description = "  ";
       },
       2, "Store text|2 of 2 languages described · no support URL|bad|Store text", 1,
       "Store text|1 of 2 languages described|bad|Store text"},
      {"no languages",
       [&] {
         s_.locales = {};
         s_.support_url = "";
       },
       2, "Store text|0 of 0 languages described · no support URL|bad|Store text", 1,
       "Store text|0 of 0 languages described|ok|Store text"},
      {"exported files deleted",
       [&] {
         s_.locales = {"en-US"};
         s_.output_paths = {{"iOS iPhone 6.7\" Display [en-US] #1", (dir_ / "gone.png").string()},
                            {"Android Phone [en-US] #1", (dir_ / "gone2.png").string()}};
       },
       3, "Screenshots|0 files · 0 of 1 languages|bad|Screenshots", 2, "Screenshots|0 files|bad|Screenshots"},
      {"three images of one language, a tag of another code",
       [&] {
         s_.output_paths = {{"iOS iPhone 6.7\" Display [en-US] #1", image("1.png")},
                            {"iOS iPhone 6.7\" Display [en-US] #2", image("2.png")},
                            {"iOS iPad Pro (12.9-inch) [en-US] #1", image("3.png")},
                            {"iOS iPhone 6.7\" Display [fr] #1", (dir_ / "no.png").string()},
                            {"Android Feature [fr-FR] #1", image("4.png")},
                            {"Desktop 1280x800 [fr-FR] #1", image("5.png")}};
       },
       3, "Screenshots|3 files · 1 of 2 languages|ok|Screenshots", 2, "Screenshots|1 files|ok|Screenshots"},
      {"keys fine, identifiers empty",
       [&] {
         s_.ios_bundle_id = " ";
         s_.android_bundle_id = "";
       },
       0, "Account| |bad|Accounts", 0, "Account||bad|Accounts"},
      {"keys missing: the key text wins",
       [&] {
         keys_.app_store[2].ok = false;
         keys_.google_play[0].ok = false;
       },
       0, "Account|API key missing or incomplete|bad|Accounts", 0, "Account|Service account missing|bad|Accounts"},
      {"a version with blanks", [&] { s_.version = " 1.2.0 "; }, 1, "Version|1.2.0|ok|Version", 0,
       "Account|com.example.android|ok|Accounts"},
      {"a version of four parts", [&] { s_.version = "1.2.3.4"; }, 1, "Version|Not a valid version|bad|Version", 0,
       "Account|com.example.android|ok|Accounts"},
  };
  const ProjectState start = s_;
  const CredentialChecks start_keys = keys_;
  for (const Case& c : cases) {
    s_ = start;
    keys_ = start_keys;
    c.arrange();
    const auto a = app_store();
    const auto g = google_play();
    ASSERT_GT(a.size(), c.app_store_row) << c.what;
    ASSERT_GT(g.size(), c.google_play_row) << c.what;
    EXPECT_EQ(a[c.app_store_row], c.app_store) << c.what;
    EXPECT_EQ(g[c.google_play_row], c.google_play) << c.what;
  }
}

// A text over its store's limit turns the store's text row into a warning that
// names the language and the field; a support URL that is no https address too.
TEST_F(SubmitReadiness, TextsOverTheirLimitsAndBadSupportUrlsAreWarnings) {
  const std::string ok_as = "Store text|2 of 2 languages described|ok|Store text";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string app_store;
    std::string google_play;
  };
  const Case cases[] = {
      {"keywords 101", [&] { s_.store_texts["fr-FR"].keywords = std::string(101, 'k'); },
       "Store text|2 of 2 languages described · too long: fr-FR Keywords 101/100|bad|Store text", ok_as},
      {"keywords 100", [&] { s_.store_texts["fr-FR"].keywords = std::string(100, 'k'); }, ok_as, ok_as},
      {"promotional text 171 characters of two bytes",
       [&] {
         std::string text;
         for (int i = 0; i < 171; ++i) text += "é";
         s_.store_texts["en-US"].promo_text = text;
       },
       "Store text|2 of 2 languages described · too long: en-US Promotional text 171/170|bad|Store text", ok_as},
      {"name 31", [&] { s_.app_name = std::string(31, 'n'); },
       "Store text|2 of 2 languages described · too long: all languages App name 31/30|bad|Store text",
       "Store text|2 of 2 languages described · too long: all languages Play title 31/30|bad|Store text"},
      {"description 4001", [&] { s_.store_texts["en-US"].description = std::string(4001, 'd'); },
       "Store text|2 of 2 languages described · too long: en-US Description 4001/4000|bad|Store text",
       "Store text|2 of 2 languages described · too long: en-US Full description 4001/4000|bad|Store text"},
      {"what's new 4001", [&] { s_.store_texts["en-US"].whats_new = std::string(4001, 'w'); },
       "Store text|2 of 2 languages described · too long: en-US What's new 4001/4000|bad|Store text", ok_as},
      {"short description 81", [&] { s_.store_texts["fr-FR"].short_description = std::string(81, 's'); }, ok_as,
       "Store text|2 of 2 languages described · too long: fr-FR Short description 81/80|bad|Store text"},
      {"two at once",
       [&] {
         s_.store_texts["en-US"].keywords = std::string(120, 'k');
         s_.store_texts["fr-FR"].promo_text = std::string(200, 'p');
       },
       "Store text|2 of 2 languages described · too long: en-US Keywords 120/100, fr-FR Promotional text 200/170|bad|"
       "Store text",
       ok_as},
      {"an http support URL", [&] { s_.support_url = "http://harbour.test/help"; },
       "Store text|2 of 2 languages described · the support URL is not an https:// address|bad|Store text", ok_as},
      {"a support URL without a scheme", [&] { s_.support_url = "harbour.test/help"; },
       "Store text|2 of 2 languages described · the support URL is not an https:// address|bad|Store text", ok_as},
      {"a support URL without a host", [&] { s_.support_url = "https:///help"; },
       "Store text|2 of 2 languages described · the support URL is not an https:// address|bad|Store text", ok_as},
  };
  const ProjectState start = s_;
  for (const Case& c : cases) {
    s_ = start;
    c.arrange();
    EXPECT_EQ(app_store()[2], c.app_store) << c.what;
    EXPECT_EQ(google_play()[1], c.google_play) << c.what;
  }
}

// The account row passes only after the store's last connection test passed.
TEST_F(SubmitReadiness, TheAccountRowFollowsTheLastConnectionTest) {
  struct Case {
    JobStatus test;
    std::string app_store;
  };
  const Case cases[] = {
      {JobStatus::idle(), "Account|Keys in place, not tested yet — Test connection in the Accounts step|bad|Accounts"},
      {JobStatus::running("Connecting…"), "Account|Testing the connection…|bad|Accounts"},
      {JobStatus::failed("HTTP 401 · NOT_AUTHORIZED"),
       "Account|The last connection test failed: HTTP 401 · NOT_AUTHORIZED|bad|Accounts"},
      {JobStatus::finished("Connected · com.example.ios found (app 1)"), "Account|com.example.ios|ok|Accounts"},
  };
  for (const Case& c : cases) {
    tested_ = c.test;
    EXPECT_EQ(app_store()[0], c.app_store);
  }
  // Keys missing: the key text, whatever the last test said.
  keys_.google_play[0].ok = false;
  EXPECT_EQ(google_play()[0], "Account|Service account missing|bad|Accounts");
}

TEST(SubmitRules, LimitsAndAddresses) {
  for (const char* good : {"https://example.com/support", "https://example.com", "HTTPS://x.test/a?b=c"}) {
    EXPECT_TRUE(is_https_url(good)) << good;
  }
  for (const char* bad : {"", "http://example.com", "example.com", "https://", "https:///x", "https://a b.test/",
                          "ftp://x.test", "https://x.test/a b"}) {
    EXPECT_FALSE(is_https_url(bad)) << bad;
  }
  ProjectState s = default_project_state();
  s.locales = {"en-US"};
  s.store_texts["en-US"].keywords = std::string(101, 'k');
  EXPECT_EQ(listing_upload_blocker(s, StoreListing::AppStore),
            "Too long for the App Store: en-US Keywords 101/100 — shorten them in the Store text step");
  EXPECT_EQ(listing_upload_blocker(s, StoreListing::GooglePlay), std::nullopt);
  EXPECT_EQ(play_release_blocker(false, {}), "No AAB yet — build one in the Build step");
  EXPECT_EQ(play_release_blocker(true, {}), std::nullopt);
  EXPECT_EQ(play_release_blocker(true, {{"Signer", "the debug key", false}}), "Build checks: Signer: the debug key");
  s.version = "1.2.0";
  s.android_version_code = 8;
  EXPECT_EQ(production_question(s, {}),
            "Release 1.2.0 (8) to Production on Google Play? Every user of the app gets it.");
  EXPECT_EQ(production_question(s, passing_bundle()),
            "Release 1.2.0 (45) to Production on Google Play? Every user of the app gets it.");
}

TEST_F(SubmitReadiness, BuildChecksFollowOnlyABuiltFile) {
  const fs::path ipa = dir_.write("app.ipa", "ipa");
  built_.ipa = BuiltFile{ipa, fs::last_write_time(ipa), 3};
  auto rows = app_store_readiness(s_, keys_, built_, {}, tested_);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4].row.detail, file_entry_label(*built_.ipa));
  EXPECT_TRUE(rows[4].row.ok);
  EXPECT_EQ(rows_text({rows[5]}), (Texts{"Build checks|Checking…|bad|Build"}));
  rows = app_store_readiness(s_, keys_, built_, {{"Signer", "not a distribution certificate", false}}, tested_);
  EXPECT_EQ(rows_text({rows[5]}), (Texts{"Build checks|Signer: not a distribution certificate|bad|Build"}));
  EXPECT_EQ(google_play_readiness(s_, keys_, built_, {}, tested_).size(), 4u);  // no AAB: no checks row
}

// ---- the page ----

class SubmitStepTest : public test::PublishWorkspaceTest {
 protected:
  // The bundles here are stand-ins; unless a test says otherwise, their checks pass.
  SubmitStepTest() {
    services().verify_aab = [](fs::path, std::string, ProjectState, BuiltFile) { return passing_bundle(); };
  }
  void open(const ProjectState& s) {
    write_project(s);
    mount([] { return ui::component(SubmitStep); });
  }
  const ui::DomNode* button(std::string_view text) {
    for (const ui::DomNode* n : host().find_all("button")) {
      if (n->text() == text || n->text() == " " + std::string(text)) return n;
    }
    return nullptr;
  }
  // The stage whose title is `title` inside the card of `store`.
  const ui::DomNode* stage(std::string_view store, std::string_view title) {
    for (const ui::DomNode* card : host().find_all("div.platform-card")) {
      if (card->children().front()->text() != store) continue;
      for (const ui::DomNode* n : host().find_all("div.release-stage")) {
        if (n->parent() == card && n->children().front()->text() == title) return n;
      }
    }
    return nullptr;
  }
  std::string stage_status(std::string_view store, std::string_view title) {
    const ui::DomNode* s = stage(store, title);
    if (!s) return "<no stage>";
    for (const ui::DomNode* n : s->children()) {
      if (n->has_class("publish-status-row")) return n->text();
    }
    return "<no status>";
  }
  // The stage's button (the last element of the stage).
  const ui::DomNode* stage_button(std::string_view store, std::string_view title) {
    const ui::DomNode* s = stage(store, title);
    return s ? s->children().back() : nullptr;
  }
  void refresh_built_files() {
    ws().refresh.set(ws().refresh.peek() + 1);
    host().settle();
  }
};

TEST_F(SubmitStepTest, CardsFollowThePlatform) {
  struct Case {
    PlatformType platform;
    Texts cards;
  };
  for (const Case& c :
       {Case{PlatformType::Desktop, {}}, Case{PlatformType::Ios, {"App Store"}},
        Case{PlatformType::Android, {"Google Play"}}, Case{PlatformType::IosAndroid, {"App Store", "Google Play"}}}) {
    ProjectState s = publish_project();
    s.platform_type = c.platform;
    open(s);
    Texts titles;
    for (const ui::DomNode* h : host().find_all("div.platform-cards > div.platform-card > h2")) {
      titles.push_back(h->text());
    }
    EXPECT_EQ(titles, c.cards) << platform_type_text(c.platform);
    EXPECT_EQ(texts(host().find_all("div.card > h2")).back(), "History");
    EXPECT_NE(button("Refresh from the stores"), nullptr);
    leave();
  }
}

TEST_F(SubmitStepTest, StageButtonsAndTheirDisabledRules) {
  open(publish_project());
  EXPECT_EQ(texts(host().find_all("div.release-stage > h3")),
            (Texts{"1 · Listing", "2 · Build", "3 · App Review", "1 · Listing", "2 · Release"}));
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Ready");
  // Without an AAB the release cannot start; the IPA upload never can here.
  EXPECT_TRUE(stage_button("Google Play", "2 · Release")->attr("disabled"));
  EXPECT_EQ(stage_button("Google Play", "2 · Release")->text(), "Release AAB");
  EXPECT_EQ(stage_button("Google Play", "2 · Release")->children().front()->tag(), "svg");
  built("app.ipa");
  built("app.aab");
  refresh_built_files();
  EXPECT_TRUE(stage_button("App Store", "2 · Build")->attr("disabled"));
  EXPECT_FALSE(stage_button("Google Play", "2 · Release")->attr("disabled"));
  EXPECT_EQ(stage_button("Google Play", "2 · Release")->attr("class"), "btn btn-publish btn-publish-android");

  // A running job: its button shows the spinner and cannot be pressed, the others can.
  ws().job(JobKind::AppStoreListing).state.set(ListingState::uploading());
  host().settle();
  const ui::DomNode* listing = stage_button("App Store", "1 · Listing");
  EXPECT_TRUE(listing->attr("disabled"));
  EXPECT_EQ(listing->text(), " Uploading…");
  EXPECT_TRUE(listing->children().front()->has_class("spinner"));
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Uploading…");
  EXPECT_FALSE(stage_button("Google Play", "1 · Listing")->attr("disabled"));

  // A refused start shows as the stage's failed status line.
  ws().job(JobKind::AppStoreListing).state.set(ListingState::idle());
  (void)ws().change_project([](ProjectState& p) { p.version = "1.2.3.4"; });
  host().settle();
  ASSERT_TRUE(host().click("div.release-stage > button.stage-btn"));
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Set a valid version (e.g. 1.2.0) in the Version step.");
  EXPECT_FALSE(stage_button("App Store", "1 · Listing")->attr("disabled"));
}

TEST_F(SubmitStepTest, FormControlsSaveAtOnce) {
  ProjectState s = publish_project();
  s.play_track = "staging";  // not one of the four
  open(s);
  // No track is marked: only the release status has a selected option.
  EXPECT_EQ(texts(host().find_all("div.release-options option[selected]")), (Texts{"Draft"}));
  EXPECT_EQ(texts(host().find_all("div.release-options option")),
            (Texts{"Internal test", "Closed test", "Open test", "Production", "Draft", "Roll out"}));
  EXPECT_EQ(host().find("div.release-options select")->attr("value"), "staging");

  ASSERT_TRUE(host().change("div.release-options select", "beta"));
  EXPECT_EQ(read_project().play_track, "beta");
  EXPECT_EQ(host().find("div.release-options option[selected]")->text(), "Open test");
  ASSERT_TRUE(host().change("div.release-options select[value=draft]", "completed"));
  EXPECT_EQ(read_project().play_release_status, "completed");

  ASSERT_TRUE(host().change("label.toggle-row input", "true"));
  EXPECT_TRUE(read_project().exempt_encryption);
  EXPECT_TRUE(host().find("label.toggle-row input")->attr("checked"));
  ASSERT_TRUE(host().change("label.toggle-row input", "false"));
  EXPECT_FALSE(read_project().exempt_encryption);
}

TEST_F(SubmitStepTest, HistoryShowsTheTwentyNewest) {
  ProjectState s = publish_project();
  open(s);
  EXPECT_EQ(host().find("p.output-empty")->text(), "Uploads and releases will be listed here.");
  (void)ws().change_project([](ProjectState& p) {
    for (int i = 25; i >= 1; --i) {
      const bool ios = i % 2 == 0;
      p.releases.insert(
          p.releases.begin(),
          ReleaseRecord{"2026-01-" + std::to_string(i), ios ? "ios" : "android-ish", "1." + std::to_string(i),
                        static_cast<std::uint32_t>(i % 3 == 0 ? 0 : i), "action " + std::to_string(i)});
    }
  });
  host().settle();
  EXPECT_EQ(texts(host().find_all("table.history th")), (Texts{"When (UTC)", "Store", "Version", "What"}));
  const auto rows = host().find_all("table.history tbody tr");
  ASSERT_EQ(rows.size(), 20u);
  auto cells = [](const ui::DomNode* tr) { return texts({tr->children().begin(), tr->children().end()}); };
  EXPECT_EQ(cells(rows[0]), (Texts{"2026-01-1", "Google Play", "1.1 (1)", "action 1"}));
  EXPECT_EQ(cells(rows[1]), (Texts{"2026-01-2", "App Store", "1.2 (2)", "action 2"}));
  EXPECT_EQ(cells(rows[2]), (Texts{"2026-01-3", "Google Play", "1.3", "action 3"}));
  EXPECT_EQ(cells(rows[19])[0], "2026-01-20");
  EXPECT_EQ(read_project().releases.size(), 25u);
}

TEST_F(SubmitStepTest, ReadinessRowsFixButtonsLeadToTheirStep) {
  ProjectState s = publish_project();
  s.version = "x";
  open(s);
  const auto fixes = host().find_all("li.check-bad button.check-fix");
  ASSERT_FALSE(fixes.empty());
  EXPECT_TRUE(host().find_all("li.check-ok button.check-fix").empty());
  ASSERT_TRUE(host().click("button.check-fix[title=\"Go to the Version step\"]"));
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Version);
}

// One click per store: the starter, the job against the loopback store, and the
// result in the stage's status line, the drawer and the history.
TEST_F(SubmitStepTest, ReleaseToGooglePlayFromTheButton) {
  write_keys();
  script_play_release();
  ProjectState s = publish_project();
  s.store_texts["en-US"].whats_new = "Small fixes";
  open(s);
  built("app-release.aab");
  refresh_built_files();

  ASSERT_TRUE(host().click("button.btn-publish-android"));
  run_jobs();
  EXPECT_EQ(stage_status("Google Play", "2 · Release"), "1.2.0 (45) on internal");
  EXPECT_TRUE(stage("Google Play", "2 · Release")->children()[2]->children().front()->has_class("publish-success"));
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::PlayRelease);
  EXPECT_TRUE(ws().drawer_open.peek());
  EXPECT_EQ(ws().job_log(JobKind::PlayRelease).peek().lines().back(), "💾 Committing edit…");
  const auto rows = host().find_all("table.history tbody tr");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->children()[3]->text(), "Released to internal (draft)");
  EXPECT_EQ(read_project().releases.at(0).action, "Released to internal (draft)");
}

TEST_F(SubmitStepTest, UploadTheAppStoreListingFromTheButton) {
  write_keys();
  store_.on("apps.list",
            {test::StoreServer::json(200, R"({"data":[{"id":"app1","attributes":{"bundleId":"com.example.ios"}}]})")});
  store_.on(
      "apps.appStoreVersions",
      {test::StoreServer::json(200, R"({"data":[{"id":"ver1","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION",
                                                                "createdDate":"2026-01-01T00:00:00Z"}}]})")});
  store_.on("appStoreVersions.localizations",
            {test::StoreServer::json(200, R"({"data":[{"id":"loc-en","attributes":{"locale":"en-US"}}]})")});
  store_.on("appStoreVersionLocalizations.update", {test::StoreServer::json(200, R"({"data":{}})")});
  ProjectState s = publish_project();
  s.platform_type = PlatformType::Ios;
  s.app_name = "";
  s.store_texts["en-US"].description = "Boats";
  open(s);

  ASSERT_TRUE(host().click("div.release-stage > button.stage-btn"));
  run_jobs();
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Uploaded");
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::AppStoreListing);
  EXPECT_FALSE(ws().job_log(JobKind::AppStoreListing).peek().lines().empty());
  EXPECT_EQ(StoreJson::parse(
                store_.seen("appStoreVersionLocalizations.update").at(0).body)["data"]["attributes"]["description"],
            "Boats");
  ASSERT_FALSE(read_project().releases.empty());
  EXPECT_EQ(read_project().releases[0].action, "Listing uploaded");
  EXPECT_EQ(read_project().releases[0].platform, "ios");
}

// An over-long text keeps the listing upload off, with the reason under it; a
// start by other means fails before any request, naming the texts.
TEST_F(SubmitStepTest, TextsOverTheirLimitsBlockTheListingUploads) {
  write_keys();
  ProjectState s = publish_project();
  s.store_texts["en-US"] = StoreText{"Boats", std::string(101, 'k'), "", "", std::string(90, 's')};
  open(s);
  const std::string apple = "Too long for the App Store: en-US Keywords 101/100 — shorten them in the Store text step";
  const std::string play =
      "Too long for Google Play: en-US Short description 90/80 — shorten them in the Store text step";
  EXPECT_TRUE(stage_button("App Store", "1 · Listing")->attr("disabled"));
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), apple);
  EXPECT_TRUE(stage_button("Google Play", "1 · Listing")->attr("disabled"));
  EXPECT_EQ(stage_status("Google Play", "1 · Listing"), play);

  ws().start_app_store_listing();
  ws().start_play_listing();
  run_jobs();
  host().settle();
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), apple);
  EXPECT_EQ(stage_status("Google Play", "1 · Listing"), play);
  EXPECT_TRUE(stage("App Store", "1 · Listing")->children()[2]->children().front()->has_class("publish-error"));
  EXPECT_TRUE(store_.seen().empty());
}

// No "Ready" under a button that cannot be pressed: the line says why.
TEST_F(SubmitStepTest, ADisabledStageButtonSaysWhy) {
  open(publish_project());
  EXPECT_TRUE(stage_button("App Store", "2 · Build")->attr("disabled"));
  EXPECT_EQ(stage_status("App Store", "2 · Build"), "Needs a Mac: the upload runs Apple's xcrun altool");
  EXPECT_TRUE(stage_button("Google Play", "2 · Release")->attr("disabled"));
  EXPECT_EQ(stage_status("Google Play", "2 · Release"), "No AAB yet — build one in the Build step");
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Ready");
  EXPECT_FALSE(stage_button("App Store", "1 · Listing")->attr("disabled"));
}

// A bundle whose check failed cannot be released: the button is off with that
// failure, and a start by other means is refused with it before any request.
TEST_F(SubmitStepTest, AReleaseOfABundleWithAFailedCheckIsRefused) {
  services().verify_aab = [](fs::path, std::string, ProjectState, BuiltFile) {
    return std::vector<CheckRow>{{"Signer", "signed with the debug key", false}, {"Version", "1.2.0 (45)", true}};
  };
  write_keys();
  script_play_release();
  open(publish_project());
  built("app-release.aab");
  refresh_built_files();
  ASSERT_TRUE(advance_until([&] { return !ws().aab_checks.peek().empty(); }));
  EXPECT_TRUE(stage_button("Google Play", "2 · Release")->attr("disabled"));
  EXPECT_EQ(stage_status("Google Play", "2 · Release"), "Build checks: Signer: signed with the debug key");
  ws().start_play_release();
  run_jobs();
  host().settle();
  EXPECT_EQ(stage_status("Google Play", "2 · Release"), "Not released — Build checks: Signer: signed with the debug key");
  EXPECT_TRUE(store_.seen().empty());
}

// A release to Production asks first; Cancel sends nothing, OK releases. Testing
// tracks start at once, as before.
TEST_F(SubmitStepTest, AProductionReleaseIsConfirmedFirst) {
  write_keys();
  ProjectState s = publish_project();
  s.play_track = "production";
  s.play_release_status = "completed";
  open(s);
  built("app-release.aab");
  refresh_built_files();
  ASSERT_TRUE(advance_until([&] { return !ws().aab_checks.peek().empty(); }));

  struct Case {
    bool ok;
    bool released;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    script_play_release();
    std::vector<ui::FileDialog> asked;
    host().set_dialog_responder([&](const ui::FileDialog& d) {
      asked.push_back(d);
      return c.ok ? std::vector<std::string>{"ok"} : std::vector<std::string>{};
    });
    ASSERT_TRUE(host().click("button.btn-publish-android"));
    run_jobs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ui::FileDialog::Kind::Confirm);
    EXPECT_EQ(asked[0].title, "Release 1.2.0 (45) to Production on Google Play? Every user of the app gets it.");
    EXPECT_EQ(!store_.seen("edits.insert").empty(), c.released) << c.ok;
    EXPECT_EQ(ws().job_state_now<JobKind::PlayRelease>().phase(),
              c.released ? JobPhase::Finished : JobPhase::Idle)
        << c.ok;
  }

  // Internal testing: no question.
  (void)ws().change_project([](ProjectState& p) { p.play_track = "internal"; });
  host().settle();
  std::size_t questions = 0;
  host().set_dialog_responder([&](const ui::FileDialog&) {
    ++questions;
    return std::vector<std::string>{};
  });
  script_play_release();
  ASSERT_TRUE(host().click("button.btn-publish-android"));
  run_jobs();
  EXPECT_EQ(questions, 0u);
  EXPECT_EQ(store_.seen("edits.insert").size(), 2u);
}

// ---- the store status card ----

class StoreStatusCardTest : public test::PublishWorkspaceTest {
 protected:
  void open(PlatformType platform) {
    ProjectState s = publish_project();
    s.platform_type = platform;
    write_project(s);
    mount([] { return ui::component(StoreStatusCard); });
  }
  // The hint's parts: its texts and links in order.
  Texts hint_parts() {
    Texts out;
    const ui::DomNode* hint = host().find("p.settings-hint");
    for (const ui::DomNode* n : hint->children()) {
      out.push_back(n->tag() == "a" ? "[" + n->text() + "]" : n->text());
    }
    return out;
  }
};

TEST_F(StoreStatusCardTest, ConsoleLinksFollowThePlatform) {
  const std::string start = "Not available through the APIs — check in the consoles: ";
  struct Case {
    PlatformType platform;
    Texts parts;
  };
  const Case cases[] = {
      {PlatformType::Desktop, {start}},
      {PlatformType::Ios, {start, "[App Store Connect]", " (review messages)"}},
      {PlatformType::Android, {start, "[Play Console]", " (upload key reset, policy inbox, developer verification)"}},
      {PlatformType::IosAndroid,
       {start, "[Play Console]", " (upload key reset, policy inbox, developer verification)", " · ",
        "[App Store Connect]", " (review messages)"}},
  };
  for (const Case& c : cases) {
    open(c.platform);
    EXPECT_EQ(hint_parts(), c.parts) << platform_type_text(c.platform);
    for (const ui::DomNode* a : host().find_all("p.settings-hint a")) {
      EXPECT_EQ(a->attr("target"), "_blank");
      EXPECT_TRUE(a->attr("href")->starts_with("https://"));
    }
    leave();
  }
}

TEST_F(StoreStatusCardTest, ADesktopRefreshEndsWithNoRows) {
  open(PlatformType::Desktop);
  EXPECT_EQ(host().find("span.publish-idle")->text(), "Version states from App Store Connect, tracks from Google Play");
  ASSERT_TRUE(host().click("div.conn-test button"));
  run_jobs();
  ASSERT_TRUE(advance_until([&] { return host().find("span.publish-success") != nullptr; }));
  EXPECT_TRUE(host().find("span.publish-success")->text().starts_with("Updated "));
  EXPECT_EQ(host().find("ul.check-list"), nullptr);
  EXPECT_FALSE(host().find("div.conn-test button")->attr("disabled"));
  EXPECT_TRUE(store_.seen().empty());
}

TEST_F(StoreStatusCardTest, APartialFailureListsTheStoreThatAnswered) {
  // Only Google Play's key: App Store Connect fails at its token.
  write_keys();
  project_dir().write(".env", "GOOGLE_PLAY_JSON_KEY=" + (folder() / "sa.json").string() + "\n");
  store_.on("edits.insert", {test::StoreServer::json(200, R"({"id":"e1"})")});
  store_.on("edits.tracks.list",
            {test::StoreServer::json(200, R"({"tracks":[{"track":"internal","releases":[{"name":"1.2.0",
                                  "status":"completed","versionCodes":["42"]}]}]})")});
  store_.on("edits.delete", {test::StoreServer::json(204, "")});
  open(PlatformType::IosAndroid);
  ASSERT_TRUE(host().click("div.conn-test button"));
  ASSERT_TRUE(advance_until([&] { return host().find("span.publish-error") != nullptr; }));
  EXPECT_EQ(texts(host().find_all("ul.check-list li.check-row")),
            (Texts{"Google Playinternal: 1.2.0 · completed · versionCode 42"}));
  EXPECT_EQ(host().find("span.publish-error")->text(), "App Store: Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env");
  EXPECT_NE(host().find("span.publish-error svg"), nullptr);
  EXPECT_EQ(host().find_all("ul.check-list li span.check-mark").size(), 0u);
}

TEST_F(StoreStatusCardTest, ARefreshThatEndsAfterTheCardIsGoneIsDropped) {
  write_keys();
  store_.on("apps.list", {test::StoreServer::json(200, R"({"data":[]})")});
  ProjectState s = publish_project();
  s.platform_type = PlatformType::Ios;
  write_project(s);
  mount_project_view();
  ws().active_step.set(WorkspaceStep::Submit);
  host().settle();
  // The click starts the refresh; the step changes before the refresh has run,
  // so it ends with its card gone.
  const ui::DomNode* refresh = host().find("div.conn-test button");
  ASSERT_NE(refresh, nullptr);
  ASSERT_TRUE(host().runtime().dispatch_event(refresh->id(), ui::Event{"click", {}, {}}));
  ws().active_step.set(WorkspaceStep::Version);
  host().settle();
  ASSERT_TRUE(advance_until([&] { return !store_.seen("apps.list").empty(); }));
  host().settle();
  ws().active_step.set(WorkspaceStep::Submit);
  host().settle();
  const ui::DomNode* card = host().find("div.conn-test")->parent();
  EXPECT_EQ(card->children().front()->text(), "In the stores now");
  EXPECT_EQ(card->children()[1]->kind(), ui::DomNode::Kind::Placeholder);  // a new card starts empty…
  EXPECT_EQ(host().find("div.conn-test span.publish-status")->attr("class"),
            "publish-status publish-idle");  // …and idle
}

}  // namespace
}  // namespace mq
