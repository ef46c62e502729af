// The upload-key card with the real keytool and the in-memory credential store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "tests/workspace/pages/accounts/account_page_support.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Each test starts from an Android project already written to disk, and mounts the card itself
// afterwards. Changes made behind the card's back, to .env or the settings, reach it through
// refresh(), which the helpers below share.
class UploadKeyCardTest : public test::AccountsPageTest {
 protected:
  UploadKeyCardTest() {
    fs::create_directories(folder());
    // The slug "my-app" and the alias "MyApp" differ on purpose, since the placeholder is expected
    // to show the slug while the result messages show the alias.
    ProjectState project;
    project.platform_type = PlatformType::Android;
    project.project_slug = "my-app";
    project.android_key_alias = "MyApp";
    write_project(project);
  }
  fs::path keys() const { return home() / "keys"; }
  // Writes plain text rather than a real keystore, so it suits tests that only need the file to
  // exist. The temporary stream closes at the end of its statement, so the file is complete when
  // the path is returned.
  fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "keystore";
    return path;
  }
  // Replaces the whole .env and does not refresh; call it before set_keystore_setting(), whose
  // refresh then covers both changes.
  void write_env(std::string text) { std::ofstream(folder() / ".env") << text; }
  void set_keystore_setting(std::string path) {
    ws().settings.update([&](Settings& s) { s.android_keystore_path = std::move(path); });
    refresh();
  }
  // Bumps the counter so that its value really changes, then settles the host, so assertions that
  // follow look at the updated card.
  void refresh() {
    ws().refresh.update([](std::uint64_t& n) { ++n; });
    host().settle();
  }
  // A failed read and a missing entry both come back as nullopt, so comparing with an expected
  // password fails in either case.
  std::optional<std::string> stored(const fs::path& keystore) {
    auto r = store().read_secret(kKeystoreCredentialService, keystore_account(keystore));
    return r.ok() ? *r : std::nullopt;
  }
  bool has_keytool() {
    return platform::find_program(java_tool_path("keytool").string(), platform::child_path_value({})).has_value();
  }
  std::string create_summary() { return text_of("details.inline-form > summary"); }

  // Members are initialised before the constructor body runs, so these overrides are in place when
  // the project is written, and they last until the fixture is destroyed.
  test::ScopedEnv no_path_{"ANDROID_KEYSTORE_PATH", std::nullopt};
  test::ScopedEnv no_alias_{"ANDROID_KEY_ALIAS", std::nullopt};
  test::ScopedEnv no_password_{"ANDROID_KEYSTORE_PASSWORD", std::nullopt};
};

TEST_F(UploadKeyCardTest, ShapeFollowsWhereThePathComesFromAndWhetherTheFileExists) {
  // This file stays in the keys folder through all the cases, so whether it is listed depends on
  // the path in use. The other file lies outside that folder.
  const fs::path found = touch(keys() / "found.jks");
  const fs::path existing = touch(home() / "elsewhere" / "upload.jks");
  mount([] { return ui::component(UploadKeyCard); });
  struct Case {
    std::string name;
    std::string env;      // the project's .env
    std::string setting;  // android_keystore_path
    bool input_disabled, hint, found_listed, password_row;
    std::string summary;
  };
  const std::string env_hint = "Set by ANDROID_KEYSTORE_PATH in this project's .env, which takes priority.";
  // In "env, no such file" the variable wins: the input is disabled and the found keystore is not
  // offered, although found.jks exists. In "setting, no such file" the path is just as dead, but
  // the user can change it here, so the list appears.
  const Case cases[] = {
      {"env, file exists", "ANDROID_KEYSTORE_PATH=" + existing.string() + "\n", "", true, true, false, true,
       "Add a key for this app"},
      {"env, no such file", "ANDROID_KEYSTORE_PATH=" + (home() / "no.jks").string() + "\n", "", true, true, false,
       false, "Create an upload keystore"},
      {"setting, file exists", "", existing.string(), false, false, false, true, "Add a key for this app"},
      {"setting, no such file", "", (home() / "gone.jks").string(), false, false, true, false,
       "Create an upload keystore"},
      {"no path", "", "", false, false, true, false, "Create an upload keystore"},
  };
  for (const Case& c : cases) {
    // The .env goes first because the next call refreshes the card; the other way round, the card
    // would be checked against the previous case's variable.
    write_env(c.env);
    set_keystore_setting(c.setting);
    EXPECT_EQ(control("Keystore (all projects)")->attr("disabled").has_value(), c.input_disabled) << c.name;
    EXPECT_EQ(disabled("Browse…"), c.input_disabled) << c.name;
    EXPECT_EQ(control("Keystore (all projects)")->attr("value"), c.setting) << c.name;  // the setting, not the variable
    EXPECT_EQ(text_of(".build-config-field > .settings-hint") == env_hint, c.hint) << c.name;
    EXPECT_EQ(control("Found on this computer", "span") != nullptr, c.found_listed) << c.name;
    EXPECT_EQ(control("Keystore password") != nullptr && button("Save to the system keyring") != nullptr,
              c.password_row)
        << c.name;
    EXPECT_EQ(create_summary(), c.summary) << c.name;
    // The form starts unfolded only when there is no keystore yet; with an existing one, adding a
    // key is optional and stays folded.
    EXPECT_EQ(host().find("details.inline-form")->attr("open").has_value(), c.summary == "Create an upload keystore")
        << c.name;
    EXPECT_EQ(button(c.summary == "Add a key for this app" ? "Add key" : "Create keystore") != nullptr, true) << c.name;
  }
  // From here on the test relies on the state the last case left behind: no path set and found.jks
  // as the one listed keystore, so "Use" has a single meaning.
  EXPECT_EQ(control("Key alias (this app)")->attr("placeholder"), "my-app");

  // "Use" stores the found keystore; the list goes and the password row comes.
  ASSERT_TRUE(press("Use"));
  EXPECT_EQ(ws().settings.peek().android_keystore_path, found.string());
  EXPECT_EQ(control("Found on this computer", "span"), nullptr);
  EXPECT_NE(button("Save to the system keyring"), nullptr);
}

// The passwords already differ at the first press, yet the missing name is reported, which pins
// the order of the checks. No keytool is needed, so this test has no skip.
TEST_F(UploadKeyCardTest, FormChecksComeBeforeAnyKeytoolRun) {
  mount([] { return ui::component(UploadKeyCard); });
  ASSERT_TRUE(type("Keystore password", "secret123"));
  ASSERT_TRUE(type("Repeat password", "other"));
  ASSERT_TRUE(press("Create keystore"));
  EXPECT_EQ(text_of(".conn-test .publish-error"), "Fill in a name.");
  EXPECT_EQ(control("Keystore password")->attr("value"), "secret123");  // kept as typed

  ASSERT_TRUE(type("Name", "Jane"));
  ASSERT_TRUE(press("Create keystore"));
  EXPECT_EQ(text_of(".conn-test .publish-error"), "The passwords don't match.");
  // The keys folder does not exist yet either, so a refused form leaves nothing behind on disk.
  EXPECT_FALSE(fs::exists(keys()));

  // The code is put in upper case while typing, before any button is pressed.
  ASSERT_TRUE(type("Country code", "ch"));
  EXPECT_EQ(control("Country code")->attr("value"), "CH");
  EXPECT_EQ(control("Country code")->attr("maxlength"), "2");
}

TEST_F(UploadKeyCardTest, CreatesTheKeystoreThenChecksAndStoresItsPassword) {
  if (!has_keytool()) GTEST_SKIP() << "no keytool on this machine";
  mount([] { return ui::component(UploadKeyCard); });
  ASSERT_TRUE(type("Name", "Jane Doe"));
  ASSERT_TRUE(type("Keystore password", "secret123"));
  ASSERT_TRUE(type("Repeat password", "secret123"));
  ASSERT_TRUE(press("Create keystore"));
  // The running line goes away on failure as well as success, so this wait only marks the end of
  // the run; the assertions below tell the outcomes apart.
  ASSERT_TRUE(advance_until([&] { return host().find(".conn-test .publish-running") == nullptr; }));

  const fs::path keystore = keys() / "upload.jks";
  ASSERT_TRUE(fs::is_regular_file(keystore)) << text_of(".conn-test .publish-error");
  // Nobody typed this path: creating the keystore also makes it the setting for all projects.
  EXPECT_EQ(ws().settings.peek().android_keystore_path, keystore.string());
  EXPECT_EQ(stored(keystore), "secret123");
  // Only the start is compared, because the fingerprint belongs to a freshly generated key and
  // differs from run to run.
  EXPECT_TRUE(text_of(".conn-test .publish-success").starts_with("Created \"MyApp\" · SHA-256 "))
      << text_of(".conn-test .publish-success");
  EXPECT_EQ(control("Keystore password")->attr("value"), "");
  EXPECT_EQ(create_summary(), "Add a key for this app");  // the keystore exists now

  // A wrong password: refused, nothing stored, the field emptied.
  const std::uint64_t before = ws().refresh.peek();
  ASSERT_TRUE(type("Keystore password", "wrong password"));
  ASSERT_TRUE(press("Save to the system keyring"));
  // The password row reports under .settings-field, while the create form reports under
  // .conn-test, so the earlier success message cannot be mistaken for this result.
  ASSERT_TRUE(advance_until([&] { return host().find(".settings-field .publish-running") == nullptr; }));
  EXPECT_EQ(text_of(".settings-field .publish-error"), "Wrong keystore password");
  EXPECT_EQ(stored(keystore), "secret123");
  EXPECT_EQ(control("Keystore password")->attr("value"), "");
  // Even a refused password bumps the refresh counter, and exactly once.
  EXPECT_EQ(ws().refresh.peek(), before + 1);

  // The right one: keytool lists "myapp", which is the card's "MyApp".
  ASSERT_TRUE(type("Keystore password", "secret123"));
  ASSERT_TRUE(press("Save to the system keyring"));
  ASSERT_TRUE(advance_until([&] { return host().find(".settings-field .publish-running") == nullptr; }));
  EXPECT_EQ(text_of(".settings-field .publish-success"), "Saved — the keystore has \"MyApp\"");

  // The password is still right but the alias now names no key in the file. Saving succeeds all
  // the same, and the message lists the alias that keytool did find.
  ws().set_android_key_alias("other");
  host().settle();
  ASSERT_TRUE(type("Keystore password", "secret123"));
  ASSERT_TRUE(press("Save to the system keyring"));
  ASSERT_TRUE(advance_until([&] { return host().find(".settings-field .publish-running") == nullptr; }));
  EXPECT_EQ(text_of(".settings-field .publish-success"),
            "Saved, but the keystore has no \"other\" key (myapp). Create one below or change the alias.");
}

TEST_F(UploadKeyCardTest, BrowseStoresTheChosenKeystore) {
  mount([] { return ui::component(UploadKeyCard); });
  // An empty answer stands for a cancelled dialog and must leave the setting as it was.
  answer_dialogs("");
  ASSERT_TRUE(press("Browse…"));
  EXPECT_EQ(ws().settings.peek().android_keystore_path, "");
  const fs::path chosen = touch(home() / "x" / "release.keystore");
  answer_dialogs(chosen.string());
  ASSERT_TRUE(press("Browse…"));
  EXPECT_EQ(host().dialogs().back().title, "Choose upload keystore");
  EXPECT_EQ(host().dialogs().back().extensions, (std::vector<std::string>{"jks", "keystore", "p12"}));
  // The first check reads the value in memory, the second reloads the settings from disk, so a
  // choice that was never saved would be caught.
  EXPECT_EQ(ws().settings.peek().android_keystore_path, chosen.string());
  EXPECT_EQ(load_settings().android_keystore_path, chosen.string());
}

}  // namespace
}  // namespace mq
