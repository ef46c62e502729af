/*
 * Checks how a project's upload key setup is worked out from its .env, the process environment,
 * the project settings and the credential store. The main table builds these sources for each
 * case, calls android_signing, and compares the result, the number of store reads and, where
 * given, the check rows made from that result. The other tests cover the default alias and the
 * store entries, which the table also relies on to place a stored password under the right
 * account.
 */
#include "src/workspace/accounts/android_signing.h"

#include <gtest/gtest.h>

#include "platform/credentials.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;
using test::TempDir;
namespace fs = std::filesystem;
using Source = KeystorePasswordSource;

// A typed alias is trimmed and keeps its case. A blank one gives way to the slug, trimmed and
// lowercased beyond ASCII too, so " MyÉcole " becomes "myécole". With both blank the alias is
// empty.
TEST(AndroidSigning, DefaultKeyAlias) {
  struct Case {
    std::string_view alias, slug, expected;
  };
  const Case cases[] = {
      {"  upload ", "MyApp", "upload"},
      {"MixedCase", "x", "MixedCase"},
      {"", "MyApp", "myapp"},
      {"", " MyApp ", "myapp"},
      {" \t", " My\u00c9cole ", "my\u00e9cole"},
      {"", "", ""},
      {" ", "", ""},
  };
  for (const auto& c : cases) {
    ProjectState state;
    state.android_key_alias = c.alias;
    state.project_slug = c.slug;
    EXPECT_EQ(default_key_alias(state), c.expected) << c.alias << "/" << c.slug;
  }
}

// Every case runs in a project of its own, with the three variables cleared in
// the process environment unless the case sets them, a home folder of its own and
// no ambient .env.
TEST(AndroidSigning, PrecedenceTable) {
  TempDir dir;
  const auto home = dir / "home";
  dir.write("home/keys/upload.jks", "keystore");
  dir.write("settings.jks", "keystore");
  // A folder with a keystore's name shows that existing is not enough: the path must lead to a
  // file.
  fs::create_directories(dir / "a-folder.jks");
  const std::string home_jks = (home / "keys/upload.jks").string();
  const std::string settings_jks = (dir / "settings.jks").string();
  // Lets the "~/" in a .env path expand to the temporary home, so that it resolves to home_jks.
  ScopedEnv home_env("HOME", home.string());
  test::SeamReset seams;

  struct Case {
    const char* what;
    // Empty means that no .env is written at all, which differs from a .env that sets a variable
    // to nothing.
    std::string env_file;
    std::optional<std::string> env_path, env_alias, env_password;
    std::string settings_path;
    std::string alias;
    std::optional<std::string> stored;  // the entry of the resulting keystore path
    // In order: the keystore path, the alias, whether the path came from .env or the environment,
    // the source of the password, and the password. Source::Environment stands for both .env and
    // the process environment.
    AndroidSigning expected;
    // The store is read once when there is a path but no password from a variable, even if the
    // file is missing. Without a path, or with such a password, it is not read.
    int store_reads;
    // Left empty where a case is about the alias alone; the rows are then not compared.
    std::vector<CheckRow> rows;
  };
  // For each variable .env comes first, then the environment, then the project's own value. A
  // variable that .env sets to nothing still hides the environment: with "ANDROID_KEYSTORE_PATH="
  // in .env and /env/other.jks in the environment, the settings path is used. That path is
  // trimmed, while the project alias is taken as it stands, blanks included.
  const Case cases[] = {
      {"blank settings, no variables", "", {}, {}, {}, "   ", "", {},
       {std::nullopt, "", false, Source::NotSet, std::nullopt}, 0,
       {{"Upload keystore", "Not set — choose or create one below", false},
        {"Keystore password", "Not saved yet", false}}},
      {".env path with ~/ and a stored password", "ANDROID_KEYSTORE_PATH=~/keys/upload.jks\n", {},
       {}, {}, "", "upload", "pw-from-store",
       {fs::path(home_jks), "upload", true, Source::CredentialStore, "pw-from-store"}, 1,
       {{"Upload keystore", home_jks + " (from .env)", true},
        {"Keystore password", "In the system keyring", true}}},
      {"an empty .env path hides the environment", "ANDROID_KEYSTORE_PATH=\n", "/env/other.jks",
       {}, {}, "  " + settings_jks + " ", "", {},
       {fs::path(settings_jks), "", false, Source::NotSet, std::nullopt}, 1,
       {{"Upload keystore", settings_jks, true}, {"Keystore password", "Not saved yet", false}}},
      {"environment path to a missing file", "", "/nowhere/upload.jks", {}, {}, settings_jks, "",
       {}, {fs::path("/nowhere/upload.jks"), "", true, Source::NotSet, std::nullopt}, 1,
       {{"Upload keystore", "File not found: /nowhere/upload.jks", false},
        {"Keystore password", "Not saved yet", false}}},
      {"a folder is not a keystore", "", (dir / "a-folder.jks").string(), {}, {}, "", "", {},
       {dir / "a-folder.jks", "", true, Source::NotSet, std::nullopt}, 1,
       {{"Upload keystore", "File not found: " + (dir / "a-folder.jks").string(), false},
        {"Keystore password", "Not saved yet", false}}},
      {"password variable without a path", "", {}, {}, "env-pw", "", "", {},
       {std::nullopt, "", false, Source::Environment, "env-pw"}, 0,
       {{"Upload keystore", "Not set — choose or create one below", false},
        {"Keystore password", "In the project's .env — the system keyring is safer", true}}},
      {".env password wins over the store", "ANDROID_KEYSTORE_PASSWORD=file-pw\n", {}, {},
       "env-pw", settings_jks, "", "stored",
       {fs::path(settings_jks), "", false, Source::Environment, "file-pw"}, 0,
       {{"Upload keystore", settings_jks, true},
        {"Keystore password", "In the project's .env — the system keyring is safer", true}}},
      {"an empty stored secret counts as none", "", {}, {}, {}, settings_jks, "", "",
       {fs::path(settings_jks), "", false, Source::NotSet, std::nullopt}, 1,
       {{"Upload keystore", settings_jks, true}, {"Keystore password", "Not saved yet", false}}},
      {"the project alias keeps its blanks", "", {}, {}, {}, "", " my key ", {},
       {std::nullopt, " my key ", false, Source::NotSet, std::nullopt}, 0, {}},
      {".env alias wins over environment and project", "ANDROID_KEY_ALIAS=from-file\n", {},
       "from-env", {}, "", "project", {},
       {std::nullopt, "from-file", false, Source::NotSet, std::nullopt}, 0, {}},
      {"environment alias wins over the project", "", {}, "from-env", {}, "", "project", {},
       {std::nullopt, "from-env", false, Source::NotSet, std::nullopt}, 0, {}},
      {"an empty .env alias falls back to the project", "ANDROID_KEY_ALIAS=\n", {}, "from-env",
       {}, "", "project", {}, {std::nullopt, "project", false, Source::NotSet, std::nullopt}, 0,
       {}},
  };
  for (const auto& c : cases) {
    TempDir project;
    if (!c.env_file.empty()) project.write(".env", c.env_file);
    ScopedEnv path("ANDROID_KEYSTORE_PATH", c.env_path);
    ScopedEnv alias("ANDROID_KEY_ALIAS", c.env_alias);
    ScopedEnv password("ANDROID_KEYSTORE_PASSWORD", c.env_password);
    // New for each case, so the read count starts at zero and no password carries over.
    platform::InMemoryCredentialStore store;
    // An entry is named after the resolved path, so without a path there is nothing to file the
    // password under. This check also guards the dereference below.
    if (c.stored && c.expected.keystore_path) {
      // The service name and the account must match what android_signing looks up, or the stored
      // password would not be found.
      ASSERT_TRUE(store.write_secret("Framequill", keystore_account(*c.expected.keystore_path),
                                     *c.stored)
                      .ok());
    }
    const auto signing = android_signing(project.path(), c.settings_path, c.alias, store);
    EXPECT_EQ(signing, c.expected) << c.what;
    // Catches a needless read that the result alone would not show: when .env gives the password,
    // the stored one must stay untouched.
    EXPECT_EQ(store.read_count(), c.store_reads) << c.what;
    if (!c.rows.empty()) {
      EXPECT_EQ(android_signing_checks(signing), c.rows) << c.what;
    }
  }
}

// The account is a fixed prefix followed by the path text as given. The path is not normalized, so
// whoever stores and whoever loads must spell it the same way.
TEST(AndroidSigning, StoreEntriesFollowThePathText) {
  platform::InMemoryCredentialStore store;
  EXPECT_EQ(keystore_account("/home/me/keys/upload.jks"), "android-keystore:/home/me/keys/upload.jks");
  ASSERT_TRUE(store_keystore_password(keystore_account("/k/upload.jks"), "secret", store).ok());
  EXPECT_EQ(load_keystore_password("android-keystore:/k/upload.jks", store), "secret");
  // The same file reached through another text is another entry.
  EXPECT_EQ(load_keystore_password("android-keystore:/k/./upload.jks", store), std::nullopt);

  // From here both reads and writes fail. A failed load looks just like a missing entry, while a
  // failed store returns an error that carries the store's reason.
  store.set_failure("the collection is locked");
  EXPECT_EQ(load_keystore_password("android-keystore:/k/upload.jks", store), std::nullopt);
  auto refused = store_keystore_password("android-keystore:/k/upload.jks", "x", store);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The system keyring refused the password: the collection is locked");
}

}  // namespace
}  // namespace mq
