// The Accounts step's shared cards (secrets in git, backup, lost computer) with
// the real git, tar and openssl, and the step's card order and refreshes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "src/core/civil_time.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/view/step_pages.h"
#include "tests/workspace/pages/accounts/account_page_support.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;

struct ToolRun {
  int code = -1;
  std::string out;
};

ToolRun run_argv(std::vector<std::string> argv) {
  platform::ProcessSpec spec{std::move(argv)};
  auto r = platform::run_process(spec);
  if (!r.ok()) return {};
  return {r->status.success() ? 0 : 1, r->out};
}

class AccountsCards : public test::AccountsPageTest {
 protected:
  AccountsCards() { fs::create_directories(folder()); }
  fs::path write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  ToolRun git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder().string()});
    return run_argv(std::move(args));
  }
  void project(PlatformType platform) {
    ProjectState state;
    state.platform_type = platform;
    state.android_key_alias = "upload";
    write_project(state);
  }
  fs::path keys() const { return home() / "keys"; }

  test::ScopedEnv no_key_id_{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  test::ScopedEnv no_play_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  test::ScopedEnv no_alias_{"ANDROID_KEY_ALIAS", std::nullopt};
  test::ScopedEnv no_path_{"ANDROID_KEYSTORE_PATH", std::nullopt};
  test::ScopedEnv git_name_{"GIT_AUTHOR_NAME", "Test"};
};

// ---- secrets in git ----

TEST_F(AccountsCards, SecretsCardUntracksTrackedSecretsAndIgnoresThem) {
  for (const char* name : {".env", ".env.local", ".env.example", "Upload.JKS", "src/main.rs"}) write(folder() / name, "x");
  write(folder() / "keys/play.json", R"({"private_key": "k"})");
  write(folder() / "notes.json", R"({"note": "mentions private_key unquoted"})");
  write(folder() / ".gitignore", "target");
  ASSERT_EQ(git({"init", "-q"}).code, 0);
  ASSERT_EQ(git({"add", "-A"}).code, 0);
  mount([] { return ui::component(SecretsCard); });

  EXPECT_EQ(texts(".check-row.check-bad .check-label"),
            (std::vector<std::string>{".env", ".env.local", "Upload.JKS", "keys/play.json"}));
  EXPECT_EQ(text_of(".check-row .check-detail"), "Tracked by git — anyone with the repository has it");
  ASSERT_TRUE(press("Stop tracking them"));

  EXPECT_EQ(slurp(folder() / ".gitignore"),
            "target\n\n# Secrets — never commit (added by Marquelind)\n/.env\n/.env.local\n/Upload.JKS\n"
            "/keys/play.json\n");
  EXPECT_EQ(git({"ls-files"}).out, ".env.example\n.gitignore\nnotes.json\nsrc/main.rs\n");
  EXPECT_TRUE(fs::exists(folder() / ".env") && fs::exists(folder() / "keys/play.json"));
  EXPECT_EQ(text_of(".check-row.check-ok .check-label"), "No secret files tracked");
  EXPECT_EQ(host().find(".publish-status-row"), nullptr);  // the list is empty, so is the card
}

TEST_F(AccountsCards, SecretsCardIgnoresANameStartingWithABangAlone) {
  write(folder() / "!x.p8", "key");
  ASSERT_EQ(git({"init", "-q"}).code, 0);
  ASSERT_EQ(git({"add", "-A"}).code, 0);
  write(folder() / "x.p8", "another key, untracked");
  mount([] { return ui::component(SecretsCard); });
  ASSERT_TRUE(press("Stop tracking them"));
  EXPECT_EQ(git({"check-ignore", "!x.p8"}).code, 0);
  EXPECT_NE(git({"check-ignore", "x.p8"}).code, 0);
}

TEST_F(AccountsCards, SecretsCardOutsideARepository) {
  write(folder() / ".env", "A=1\n");
  mount([] { return ui::component(SecretsCard); });
  EXPECT_EQ(texts(".check-row .check-label"), std::vector<std::string>{"No secret files tracked"});
  EXPECT_EQ(button("Stop tracking them"), nullptr);
}

// ---- backup ----

TEST_F(AccountsCards, BackupCardChecksPasswordsAndAsksForAFile) {
  ScopedClock clock(1772714040);  // 2026-03-05 12:34 UTC
  mount([] { return ui::component(BackupCard); });
  EXPECT_EQ(text_of(".check-row.check-bad .check-detail"), "No backup yet — if this computer is lost, so are your keys");
  EXPECT_EQ(text_of(".card > .settings-hint"),
            "Covers " + keys().string() + ". Restore with: openssl enc -d -aes-256-cbc -pbkdf2 -in FILE | tar xz");

  ASSERT_TRUE(type("Backup password", "password1"));
  ASSERT_TRUE(type("Repeat password", "password2"));
  ASSERT_TRUE(press("Export encrypted backup…"));
  EXPECT_EQ(text_of(".publish-error"), "The passwords don't match.");
  EXPECT_TRUE(host().dialogs().empty());
  EXPECT_EQ(control("Repeat password")->attr("value"), "password2");

  ASSERT_TRUE(type("Repeat password", "password1"));
  answer_dialogs("");  // cancelled: nothing changes
  ASSERT_TRUE(press("Export encrypted backup…"));
  ASSERT_EQ(host().dialogs().size(), 1u);
  EXPECT_EQ(host().dialogs()[0].kind, ui::FileDialog::Kind::SaveFile);
  EXPECT_EQ(host().dialogs()[0].title, "Save encrypted backup");
  EXPECT_EQ(host().dialogs()[0].start, "marquelind-keys-2026-03-05.enc");
  EXPECT_EQ(text_of(".publish-error"), "The passwords don't match.");
  EXPECT_EQ(control("Backup password")->attr("value"), "password1");

  answer_dialogs((home() / "out.enc").string());
  ASSERT_TRUE(press("Export encrypted backup…"));
  EXPECT_EQ(text_of(".publish-error"), "Nothing to back up yet.");
  EXPECT_EQ(control("Backup password")->attr("value"), "");
  EXPECT_EQ(control("Repeat password")->attr("value"), "");

  write(keys() / "AuthKey_ABCDE12345.p8", "key");
  ASSERT_TRUE(type("Backup password", "ääääääö"));  // 7 characters, more bytes
  ASSERT_TRUE(type("Repeat password", "ääääääö"));
  ASSERT_TRUE(press("Export encrypted backup…"));
  EXPECT_EQ(text_of(".publish-error"), "Use a backup password of at least 8 characters.");
  EXPECT_EQ(host().dialogs().size(), 2u) << "refused before the save dialog opens";
  EXPECT_FALSE(fs::exists(home() / "out.enc"));
}

TEST_F(AccountsCards, BackupCardWritesTheArchiveAndRecordsIt) {
  ScopedClock clock(1772714040);  // 2026-03-05 12:34 UTC
  const fs::path key = write(keys() / "AuthKey_ABCDE12345.p8", "key");
  const fs::path keystore = write(home() / "android" / "upload.jks", "keystore");
  settings().android_keystore_path = keystore.string();
  mount([] { return ui::component(BackupCard); });
  EXPECT_EQ(text_of(".card > .settings-hint"), "Covers " + keys().string() +
                                                   " and your upload keystore. Restore with: openssl enc -d "
                                                   "-aes-256-cbc -pbkdf2 -in FILE | tar xz");
  const fs::path out = home() / "usb" / "marquelind-keys-2026-03-05.enc";
  fs::create_directories(out.parent_path());
  answer_dialogs(out.string());
  ASSERT_TRUE(type("Backup password", "äääääääö"));  // 8 characters
  ASSERT_TRUE(type("Repeat password", "äääääääö"));
  ASSERT_TRUE(press("Export encrypted backup…"));
  ASSERT_TRUE(advance_until([&] { return host().find(".publish-running") == nullptr; }));
  EXPECT_EQ(text_of(".publish-success"), "Saved — keep it off this computer (USB drive, password manager, cloud)");
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_EQ(load_settings().last_backup_at, "2026-03-05 12:34");
  EXPECT_EQ(load_settings().last_backup_path, out.string());

  // Fresh while the keys changed at most 60 s after the recorded minute.
  struct Case {
    int seconds;
    bool ok;
    std::string detail;
  };
  for (const Case& c : {Case{59, true, "Last backup 2026-03-05 12:34 UTC · " + out.string()},
                        Case{61, false, "Last backup 2026-03-05 12:34 UTC, but keys changed since"}}) {
    const auto at = std::chrono::system_clock::from_time_t(1772714040 + c.seconds);
    fs::last_write_time(key, std::chrono::file_clock::from_sys(at));
    fs::last_write_time(keystore, std::chrono::file_clock::from_sys(at - std::chrono::hours(1)));
    ws().refresh.update([](std::uint64_t& n) { ++n; });
    host().settle();
    EXPECT_EQ(host().find(".check-row.check-ok") != nullptr, c.ok) << c.seconds;
    EXPECT_EQ(text_of(".check-row .check-detail"), c.detail) << c.seconds;
  }
}

TEST_F(AccountsCards, BackupCardReportsOpensslsComplaintAndKeepsTheEarlierFile) {
  write(keys() / "AuthKey_ABCDE12345.p8", "key");
  const fs::path bin = home() / "bin";
  write(bin / "openssl",
        "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"" + (bin / "argv").string() +
            "\"\ncat > /dev/null\necho 'bad decrypt' >&2\nexit 1\n");
  fs::permissions(bin / "openssl", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  test::ScopedEnv path("PATH", bin.string() + ":" + (old_path ? old_path : ""));
  const fs::path out = write(home() / "backup.enc", "earlier");
  mount([] { return ui::component(BackupCard); });
  answer_dialogs(out.string());
  ASSERT_TRUE(type("Backup password", "correct horse"));
  ASSERT_TRUE(type("Repeat password", "correct horse"));
  ASSERT_TRUE(press("Export encrypted backup…"));
  ASSERT_TRUE(advance_until([&] { return host().find(".publish-running") == nullptr; }));
  EXPECT_EQ(text_of(".publish-error"), "Backup failed: bad decrypt");
  EXPECT_EQ(slurp(out), "earlier");
  EXPECT_EQ(slurp(bin / "argv").find("correct horse"), std::string::npos);
  EXPECT_EQ(load_settings().last_backup_at, "");
}

TEST_F(AccountsCards, BackupCardStoresTheTypedKeysFolder) {
  mount([] { return ui::component(BackupCard); });
  EXPECT_EQ(control("Keys folder")->attr("placeholder"), (home() / "keys").string());
  ASSERT_TRUE(type("Keys folder", " ~/secure "));
  EXPECT_EQ(ws().settings.peek().keys_dir, " ~/secure ");
  EXPECT_EQ(load_settings().keys_dir, " ~/secure ");
  EXPECT_EQ(text_of(".card > .settings-hint").substr(0, 7 + (home() / "secure").string().size()),
            "Covers " + (home() / "secure").string());
}

// ---- lost computer ----

TEST_F(AccountsCards, LostMacCardListsTheItemsOfTheProjectsPlatforms) {
  struct Case {
    PlatformType platform;
    std::vector<std::string> starts;  // the first words of each item
  };
  const std::string first = "Sign the computer out", asc = "Revoke the App Store Connect", play = "Delete the Google",
                    cert = "Revoke the Distribution", devid = "Developer ID", upload = "Create a new upload key",
                    last = "Restore the rest";
  const Case cases[] = {
      {PlatformType::Android, {first, play, upload, last}},
      {PlatformType::Ios, {first, asc, cert, devid, last}},
      {PlatformType::IosAndroid, {first, asc, play, cert, devid, upload, last}},
      {PlatformType::Desktop, {first, last}},
  };
  project(PlatformType::Desktop);
  mount([] { return ui::component(LostMacCard); });
  EXPECT_EQ(text_of("details.card.inline-form > summary"), "If this computer is lost or stolen");
  EXPECT_FALSE(host().find("details")->attr("open"));
  for (const Case& c : cases) {
    ws().set_platform_type(c.platform);
    host().settle();
    const std::vector<std::string> items = texts("ol.lost-steps > li");
    ASSERT_EQ(items.size(), c.starts.size()) << platform_type_text(c.platform);
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(items[i].starts_with(c.starts[i])) << items[i];
  }
}

TEST_F(AccountsCards, LostMacCardFillsInTheProjectsKeys) {
  project(PlatformType::IosAndroid);
  const fs::path full = write(home() / "sa.json", R"({"project_id":"my-game","private_key_id":"0123456789abcdef99"})");
  const fs::path bare = write(home() / "bare.json", R"({"private_key_id":"abc"})");
  write(folder() / ".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=\nGOOGLE_PLAY_JSON_KEY=" + bare.string() + "\n");
  settings().apple_identity = "Apple Distribution: Jane (TEAM123)";
  mount([] { return ui::component(LostMacCard); });
  EXPECT_EQ(texts("ol.lost-steps code"), (std::vector<std::string>{"(not set)", "(not set)"}));
  EXPECT_EQ(*host().find_all("ol.lost-steps a")[2]->attr("href"), "https://console.cloud.google.com/iam-admin/serviceaccounts");

  write(folder() / ".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=ABCDE12345\nGOOGLE_PLAY_JSON_KEY=" + full.string() + "\n");
  ws().refresh.update([](std::uint64_t& n) { ++n; });
  host().settle();
  EXPECT_EQ(texts("ol.lost-steps code"), (std::vector<std::string>{"ABCDE12345", "0123456789ab…"}));
  EXPECT_EQ(*host().find_all("ol.lost-steps a")[2]->attr("href"),
            "https://console.cloud.google.com/iam-admin/serviceaccounts?project=my-game");
  const std::vector<std::string> items = texts("ol.lost-steps > li");
  EXPECT_EQ(items[3],
            "Revoke the Distribution certificate (Apple Distribution: Jane (TEAM123)) in Certificates, then create a "
            "new one and regenerate the profile above.");
  EXPECT_TRUE(items[5].starts_with("Create a new upload key (\"upload\") above")) << items[5];
  for (const ui::DomNode* a : host().find_all("ol.lost-steps a")) EXPECT_EQ(a->attr("target"), "_blank");
}

TEST(ServiceAccountSummary, ReadsTheProjectAndAShortKeyId) {
  test::TempDir dir;
  test::ScopedEnv home("HOME", dir.path().string());
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {R"({"project_id":"p","private_key_id":"0123456789abcdef"})", std::pair<std::string, std::string>{"p", "0123456789ab"}},
      {R"({"project_id":"p","private_key_id":"äbc"})", std::pair<std::string, std::string>{"p", "äbc"}},
      {R"({"project_id":"p","private_key_id":"ééééééééééééé"})", std::pair<std::string, std::string>{"p", "éééééééééééé"}},
      {R"({"private_key_id":"abc"})", std::nullopt},
      {R"({"project_id":7,"private_key_id":"abc"})", std::nullopt},
      {R"({"project_id":"p"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    dir.write("sa.json", c.text);
    EXPECT_EQ(read_service_account_summary("~/sa.json"), c.want) << c.text;
  }
  EXPECT_EQ(read_service_account_summary("~/missing.json"), std::nullopt);
}

// ---- the step ----

TEST_F(AccountsCards, StepShowsTheCardsOfThePlatformsAndRefreshes) {
  project(PlatformType::IosAndroid);
  mount([] { return ui::component(AccountsStep); });
  const std::uint64_t shown = ws().refresh.peek();
  struct Case {
    PlatformType platform;
    std::vector<std::string> cards;
  };
  const std::vector<std::string> shared = {"Secrets in git", "Backup", "If this computer is lost or stolen"};
  auto with_shared = [&](std::vector<std::string> v) {
    v.insert(v.end(), shared.begin(), shared.end());
    return v;
  };
  const Case cases[] = {
      {PlatformType::IosAndroid, with_shared({"Apple", "Google Play", "Android upload key"})},
      {PlatformType::Ios, with_shared({"Apple"})},
      {PlatformType::Android, with_shared({"Google Play", "Android upload key"})},
      {PlatformType::Desktop, shared},
  };
  for (const Case& c : cases) {
    ws().set_platform_type(c.platform);
    host().settle();
    EXPECT_EQ(texts(".card > h2, details.card > summary"), c.cards) << platform_type_text(c.platform);
    EXPECT_NE(button("Check everything again"), nullptr);
  }
  ASSERT_TRUE(press("Check everything again"));
  ASSERT_TRUE(press("Check everything again"));
  EXPECT_EQ(ws().refresh.peek(), shown + 2);
}

TEST_F(AccountsCards, EachEntryIntoTheStepRaisesTheRefreshOnce) {
  project(PlatformType::Android);
  mount_project_view();
  for (int entry = 0; entry < 2; ++entry) {
    ws().go_to_step(WorkspaceStep::App);
    host().settle();
    const std::uint64_t before = ws().refresh.peek();
    ws().go_to_step(WorkspaceStep::Accounts);
    host().settle();
    ASSERT_NE(button("Check everything again"), nullptr);
    EXPECT_EQ(ws().refresh.peek(), before + 1) << entry;
  }
}

}  // namespace
}  // namespace mq
