// The Submit step and its store status card in the headless host over a
// workspace: the readiness rows of each store, the release stages and their
// buttons, the form controls saved at once, the history, and one click per store
// that runs its job against the loopback store fake.
#include "src/workspace/pages/submit_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/workspace/pages/store_status_card.h"
#include "src/workspace/view/step_pages.h"
#include "tests/workspace/pages/publish_workspace.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

CheckRow ok_row(std::string label) { return {std::move(label), "", true}; }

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
  std::vector<std::string> app_store() { return rows_text(app_store_readiness(s_, keys_, built_, {})); }
  std::vector<std::string> google_play() { return rows_text(google_play_readiness(s_, keys_, built_, {})); }

  test::TempDir dir_;
  ProjectState s_;
  CredentialChecks keys_;
  BuiltFiles built_;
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

TEST_F(SubmitReadiness, BuildChecksFollowOnlyABuiltFile) {
  const fs::path ipa = dir_.write("app.ipa", "ipa");
  built_.ipa = BuiltFile{ipa, fs::last_write_time(ipa), 3};
  auto rows = app_store_readiness(s_, keys_, built_, {});
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4].row.detail, file_entry_label(*built_.ipa));
  EXPECT_TRUE(rows[4].row.ok);
  EXPECT_EQ(rows_text({rows[5]}), (Texts{"Build checks|Checking…|bad|Build"}));
  rows = app_store_readiness(s_, keys_, built_, {{"Signer", "not a distribution certificate", false}});
  EXPECT_EQ(rows_text({rows[5]}), (Texts{"Build checks|Signer: not a distribution certificate|bad|Build"}));
  EXPECT_EQ(google_play_readiness(s_, keys_, built_, {}).size(), 4u);  // no AAB: no checks row
}

// ---- the page ----

class SubmitStepTest : public test::PublishWorkspaceTest {
 protected:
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
  ws().app_store_listing_state.set(ListingState::uploading());
  host().settle();
  const ui::DomNode* listing = stage_button("App Store", "1 · Listing");
  EXPECT_TRUE(listing->attr("disabled"));
  EXPECT_EQ(listing->text(), " Uploading…");
  EXPECT_TRUE(listing->children().front()->has_class("spinner"));
  EXPECT_EQ(stage_status("App Store", "1 · Listing"), "Uploading…");
  EXPECT_FALSE(stage_button("Google Play", "1 · Listing")->attr("disabled"));

  // A refused start shows as the stage's failed status line.
  ws().app_store_listing_state.set(ListingState::idle());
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
  EXPECT_EQ(ws().play_release_log.peek().lines().back(), "💾 Committing edit…");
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
  EXPECT_FALSE(ws().app_store_listing_log.peek().lines().empty());
  EXPECT_EQ(StoreJson::parse(
                store_.seen("appStoreVersionLocalizations.update").at(0).body)["data"]["attributes"]["description"],
            "Boats");
  ASSERT_FALSE(read_project().releases.empty());
  EXPECT_EQ(read_project().releases[0].action, "Listing uploaded");
  EXPECT_EQ(read_project().releases[0].platform, "ios");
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
