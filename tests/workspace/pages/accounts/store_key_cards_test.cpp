// The Apple and Google Play cards and their key set-ups in the headless host,
// with the file dialog scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/workspace/pages/accounts/accounts_cards.h"
#include "tests/support/store_fake.h"
#include "tests/workspace/pages/accounts/account_page_support.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;

constexpr std::string_view kIssuer = "57246542-96fe-1a63-e053-0824d011072a";
constexpr std::string_view kEmail = "ci@my-game.iam.gserviceaccount.com";

class StoreKeyCards : public test::AccountsPageTest {
 protected:
  StoreKeyCards() { fs::create_directories(folder()); }

  fs::path write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // The marker is all the cards look at; the connection test then fails locally.
  fs::path p8(const fs::path& path) { return write(path, "-----BEGIN PRIVATE KEY-----\nMIG\n-----END PRIVATE KEY-----\n"); }
  fs::path play_key(const fs::path& path, std::string_view email = kEmail) {
    return write(path, R"({"type":"service_account","private_key":"x","client_email":")" + std::string(email) +
                           R"(","project_id":"my-game","private_key_id":"0123456789abcdef"})");
  }
  fs::path downloads() const { return home() / "Downloads"; }
  fs::path keys() const { return home() / "keys"; }
  // Another recent project whose .env names `lines`.
  void other_project(std::string_view name, std::string lines) {
    write(home() / name / ".env", lines);
    settings().recent_projects.push_back((home() / name).string());
  }

  test::StoreFake store_;  // anything a connection test sends stays on this machine
  test::ScopedEnv no_key_id_{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  test::ScopedEnv no_issuer_{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", std::nullopt};
  test::ScopedEnv no_key_file_{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt};
  test::ScopedEnv no_play_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  test::ScopedEnv no_downloads_{"XDG_DOWNLOAD_DIR", std::nullopt};
};

TEST_F(StoreKeyCards, AscSetUpStartsOpenAndNotReady) {
  mount([] { return ui::component(AscKeySetup); });
  EXPECT_EQ(text_of("details.inline-form > summary"), "Set up a key");
  EXPECT_TRUE(host().find("details.inline-form")->attr("open"));
  EXPECT_EQ(text_of(".conn-test .settings-hint"), "Choose the downloaded .p8 key");
  EXPECT_TRUE(disabled("Save and test"));
  EXPECT_TRUE(host().find_all(".install-option").empty());
}

TEST_F(StoreKeyCards, AscSetUpOffersAnotherProjectsKeyAndUsesACopyOfIt) {
  const fs::path elsewhere = p8(home() / "elsewhere" / "AuthKey_ABCDE12345.p8");
  other_project("other", "APP_STORE_CONNECT_API_KEY_KEY_ID=ABCDE12345\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=" +
                             std::string(kIssuer) + "\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + elsewhere.string() +
                             "\n");
  mount([] { return ui::component(AscKeySetup); });

  EXPECT_EQ(text_of("details.inline-form > summary"), "Or create a new key");
  EXPECT_FALSE(host().find("details.inline-form")->attr("open"));
  EXPECT_EQ(texts(".install-option .check-label"), std::vector<std::string>{"Key ABCDE12345"});
  EXPECT_EQ(text_of(".install-option .check-detail"), "Used by other · " + elsewhere.string());
  EXPECT_EQ(control("Issuer ID")->attr("value"), std::string(kIssuer));  // pre-filled

  ASSERT_TRUE(press("Use this key"));
  const fs::path kept = keys() / "AuthKey_ABCDE12345.p8";
  EXPECT_EQ(slurp(kept), slurp(elsewhere));
  EXPECT_EQ(project_env(folder()).at("APP_STORE_CONNECT_API_KEY_KEY_FILEPATH"), kept.string());
  EXPECT_EQ(text_of(".publish-status-row .publish-success"),
            "Saved in the project's .env · key kept at " + kept.string());
}

TEST_F(StoreKeyCards, AscSetUpTakesTheOneDownloadedKeyAndCleansTypedIds) {
  const fs::path download = p8(downloads() / "AuthKey_ABCDE12345.p8");
  mount([] { return ui::component(AscKeySetup); });
  EXPECT_EQ(text_of(".build-config-field .settings-hint"), download.string());
  EXPECT_EQ(control("Key ID")->attr("value"), "ABCDE12345");
  EXPECT_EQ(text_of(".conn-test .settings-hint"), "The Issuer ID looks like " + std::string(kIssuer));

  ASSERT_TRUE(type("Key ID", "  zyxwv98765 "));
  EXPECT_EQ(control("Key ID")->attr("value"), "ZYXWV98765");
  ASSERT_TRUE(type("Issuer ID", "57246542-96fe-1a63-e053"));  // four groups
  EXPECT_TRUE(disabled("Save and test"));
  ASSERT_TRUE(type("Issuer ID", " " + std::string(kIssuer) + " "));
  EXPECT_EQ(control("Issuer ID")->attr("value"), std::string(kIssuer));
  EXPECT_EQ(host().find(".conn-test .settings-hint"), nullptr);
  EXPECT_FALSE(disabled("Save and test"));
}

TEST_F(StoreKeyCards, AscSetUpListsTwoDownloadedKeysInADropDown) {
  p8(downloads() / "AuthKey_AAAAA11111.p8");
  const fs::path second = p8(downloads() / "AuthKey_BBBBB22222.p8");
  mount([] { return ui::component(AscKeySetup); });
  const auto options = host().find_all(".build-config-field select option");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]->text(), "— downloaded keys —");
  EXPECT_TRUE(options[0]->attr("selected") && options[0]->attr("disabled"));
  EXPECT_EQ(control("Key ID")->attr("value"), "");

  ASSERT_TRUE(choose("Private key (.p8)", second.string()));
  EXPECT_EQ(control("Key ID")->attr("value"), "BBBBB22222");
  for (const ui::DomNode* o : host().find_all(".build-config-field select option")) {
    EXPECT_EQ(o->attr("selected").has_value(), o->attr("value") == second.string()) << o->text();
  }
}

TEST_F(StoreKeyCards, AscChoiceThroughTheDialog) {
  const fs::path chosen = p8(home() / "somewhere" / "my key.p8");
  mount([] { return ui::component(AscKeySetup); });
  answer_dialogs("");
  ASSERT_TRUE(press("Choose .p8…"));
  EXPECT_EQ(text_of(".conn-test .settings-hint"), "Choose the downloaded .p8 key");  // cancelled: nothing changes

  answer_dialogs(chosen.string());
  ASSERT_TRUE(press("Choose .p8…"));
  ASSERT_EQ(host().dialogs().size(), 2u);
  const ui::FileDialog& d = host().dialogs().back();
  EXPECT_EQ(d.kind, ui::FileDialog::Kind::OpenFile);
  EXPECT_EQ(d.title, "Choose the App Store Connect key");
  EXPECT_EQ(d.filter_name, "App Store Connect key");
  EXPECT_EQ(d.extensions, std::vector<std::string>{"p8"});
  EXPECT_EQ(text_of(".build-config-field .settings-hint"), chosen.string());
  // No Key ID in the name: it must be typed.
  EXPECT_EQ(text_of(".conn-test .settings-hint"), "The Key ID is 10 capital letters and digits");
}

TEST_F(StoreKeyCards, AppleCardFoldsTheSetUpOnceTheRowsHold) {
  p8(downloads() / "AuthKey_ABCDE12345.p8");
  mount([] { return ui::component(AppleCard); });
  // The key's rows, which pass or fail (the Mac-only rows do neither).
  EXPECT_EQ(texts(".check-row.check-ok .check-label, .check-row.check-bad .check-label"),
            (std::vector<std::string>{"Key ID", "Issuer ID", "Private key (.p8)"}));
  EXPECT_EQ(text_of("details.inline-form > summary"), "Set up a key");  // open, not folded
  EXPECT_EQ(text_of(".card > .conn-test .publish-idle"), "Not tested yet");

  ASSERT_TRUE(type("Issuer ID", std::string(kIssuer)));
  ASSERT_TRUE(press("Save and test"));
  EXPECT_EQ(host().find_all(".check-row.check-ok").size(), 3u);
  EXPECT_EQ(text_of(".card > details.inline-form > summary"), "Use a different key");
  // The folded set-up is a fresh one: its status is idle, only its pre-fill ran.
  EXPECT_EQ(host().find(".publish-status-row .publish-success"), nullptr);
  EXPECT_EQ(control("Issuer ID")->attr("value"), "");

  ws().asc_test.set(JobStatus::running("Connecting…"));
  host().settle();
  EXPECT_TRUE(disabled(" Testing…"));
  EXPECT_NE(host().find(".card > .conn-test button .spinner.spinner-dark"), nullptr);
  EXPECT_EQ(text_of(".card > .conn-test .publish-running"), "Connecting…");
}

TEST_F(StoreKeyCards, PlaySetUpStartsOpenAndNotReady) {
  mount([] { return ui::component(PlayKeySetup); });
  EXPECT_EQ(text_of("details.inline-form > summary"), "Set up a key");
  EXPECT_EQ(text_of(".conn-test .settings-hint"), "Choose the downloaded JSON key");
  EXPECT_TRUE(disabled("Save and test"));
}

TEST_F(StoreKeyCards, PlaySetUpChoosesTheOneFoundKeyAndCopiesItsEmail) {
  const fs::path key = play_key(downloads() / "key.json");
  mount([] { return ui::component(PlayKeySetup); });
  EXPECT_EQ(text_of(".build-config-field .settings-hint"), key.string());
  EXPECT_EQ(text_of(".install-option .check-label"), "Invite this email in Play Console");
  EXPECT_EQ(text_of(".install-option .check-detail"), kEmail);
  EXPECT_FALSE(disabled("Save and test"));

  host().set_clipboard_fails(true);
  ASSERT_TRUE(press("Copy"));
  EXPECT_EQ(host().clipboard(), std::nullopt);
  EXPECT_EQ(text_of(".publish-status-row .publish-error"), "Could not copy \u2014 select the text and copy it");
  host().set_clipboard_fails(false);
  ASSERT_TRUE(press("Copy"));
  EXPECT_EQ(host().clipboard(), std::string(kEmail));
  EXPECT_EQ(text_of(".publish-status-row .publish-success"), "Copied");

  ASSERT_TRUE(press("Save and test"));
  EXPECT_EQ(project_env(folder()).at("GOOGLE_PLAY_JSON_KEY"), (keys() / "key.json").string());
}

TEST_F(StoreKeyCards, PlaySetUpListsTwoFoundKeysUntilOneIsSelected) {
  play_key(downloads() / "a.json", "a@x");
  const fs::path b = play_key(downloads() / "b.json", "b@x");
  mount([] { return ui::component(PlayKeySetup); });
  const auto options = host().find_all("select option");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]->text(), "— keys on this computer —");
  EXPECT_TRUE(options[0]->attr("selected"));
  EXPECT_EQ(host().find(".install-option"), nullptr);
  EXPECT_TRUE(disabled("Save and test"));

  ASSERT_TRUE(choose("Service-account key (JSON)", b.string()));
  EXPECT_EQ(text_of(".install-option .check-detail"), "b@x");
  EXPECT_FALSE(disabled("Save and test"));
}

TEST_F(StoreKeyCards, PlayChoiceOfAFileThatIsNoKey) {
  const fs::path notes = write(home() / "notes.json", R"({"type":"other"})");
  const fs::path key = play_key(home() / "picked" / "KEY.JSON");
  mount([] { return ui::component(PlayKeySetup); });
  answer_dialogs(key.string());
  ASSERT_TRUE(press("Choose JSON…"));
  EXPECT_EQ(host().dialogs().back().title, "Choose the service-account key");
  EXPECT_EQ(host().dialogs().back().extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(text_of(".build-config-field .settings-hint"), key.string());

  answer_dialogs(notes.string());
  ASSERT_TRUE(press("Choose JSON…"));
  EXPECT_EQ(text_of(".publish-status-row .publish-error"), notes.string() + " isn't a Google service-account key");
  EXPECT_EQ(text_of(".build-config-field .settings-hint"), key.string());  // the choice stays
}

// A key a browser saved as "name (1).json" is kept under a safe name, and the
// status says which.
TEST_F(StoreKeyCards, PlaySaveOfABrowsersCopyTellsTheNameItIsKeptUnder) {
  play_key(downloads() / "api-project-1 (1).json");
  mount([] { return ui::component(PlayKeySetup); });
  ASSERT_TRUE(press("Save and test"));
  const fs::path kept = keys() / "api-project-1-1.json";
  EXPECT_EQ(text_of(".publish-status-row .publish-success"), "Saved in the project's .env · key kept at " + kept.string());
  EXPECT_EQ(project_env(folder()).at("GOOGLE_PLAY_JSON_KEY"), kept.string());
  EXPECT_EQ(slurp(kept), slurp(downloads() / "api-project-1 (1).json"));
}

// Here the signing identity and the profile cannot be set up: the card says where
// they are, and they hold no mark (see the step marks).
TEST_F(StoreKeyCards, AppleCardShowsTheMacOnlyRowsAsSetUpOnAMac) {
  mount([] { return ui::component(AppleCard); });
  EXPECT_EQ(texts(".check-row.check-na .check-label"),
            (std::vector<std::string>{"Signing identity", "Provisioning profile"}));
  EXPECT_EQ(texts(".check-row.check-na .check-detail"),
            (std::vector<std::string>{"Set up on a Mac", "Set up on a Mac"}));
}

TEST_F(StoreKeyCards, PlaySetUpOffersAnotherProjectsKey) {
  const fs::path shared = play_key(home() / "shared" / "play.json");
  other_project("older", "GOOGLE_PLAY_JSON_KEY=" + shared.string() + "\n");
  mount([] { return ui::component(PlayKeySetup); });
  EXPECT_EQ(text_of("details.inline-form > summary"), "Or create a new key");
  EXPECT_EQ(text_of(".install-option .check-label"), kEmail);
  EXPECT_EQ(text_of(".install-option .check-detail"), "Used by older · " + shared.string());
  ASSERT_TRUE(press("Use this key"));
  EXPECT_EQ(project_env(folder()).at("GOOGLE_PLAY_JSON_KEY"), (keys() / "play.json").string());
}

TEST_F(StoreKeyCards, PlayCardFoldsTheSetUpWhenTheKeyFileIsThere) {
  const fs::path key = play_key(keys() / "play.json");
  write(folder() / ".env", "GOOGLE_PLAY_JSON_KEY=" + (home() / "gone.json").string() + "\n");
  mount([] { return ui::component(PlayCard); });
  EXPECT_EQ(text_of(".check-row.check-bad .check-detail"), "File not found: " + (home() / "gone.json").string());
  EXPECT_EQ(text_of(".card > details.inline-form > summary"), "Set up a key");
  EXPECT_EQ(text_of(".card > .conn-test .publish-idle"), "Not tested yet");

  write(folder() / ".env", "GOOGLE_PLAY_JSON_KEY=" + key.string() + "\n");
  ws().refresh.update([](std::uint64_t& n) { ++n; });
  host().settle();
  EXPECT_EQ(text_of(".check-row.check-ok .check-detail"), key.string());
  EXPECT_EQ(text_of(".card > details.inline-form > summary"), "Use a different key");

  ws().play_test.set(JobStatus::running("Connecting…"));
  host().settle();
  EXPECT_TRUE(disabled(" Testing…"));
}

}  // namespace
}  // namespace mq
