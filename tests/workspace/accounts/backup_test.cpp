#include "src/workspace/accounts/backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/process.h"
#include "src/core/civil_time.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::ScopedEnv;
using test::slurp;
using test::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse battery";

// Decrypts the archive with the real openssl and unpacks it with the real tar into
// `into`; the result is openssl's exit.
bool decrypt_into(const fs::path& archive, std::string_view password, const fs::path& into) {
  fs::create_directories(into);
  platform::ProcessSpec spec{{"bash", "-c",
                              "openssl enc -d -aes-256-cbc -pbkdf2 -pass env:PW -in \"$1\" | "
                              "tar xzf - -C \"$2\"; exit ${PIPESTATUS[0]}",
                              "decrypt", archive.string(), into.string()}};
  spec.env["PW"] = std::string(password);
  auto r = platform::run_process(spec);
  return r.ok() && r->status.success();
}

struct Keys {
  TempDir dir;
  fs::path keys = dir / "home/keys";
  fs::path keystore = dir / "elsewhere/upload.jks";
  Keys() {
    dir.write("home/keys/AuthKey_ABC.p8", "p8 key");
    dir.write("home/keys/play/service.json", "{\"private_key\": \"k\"}");
    dir.write("elsewhere/upload.jks", "keystore bytes");
  }
};

TEST(Backup, ArchiveDecryptsToTheItems) {
  Keys k;
  Settings settings;
  settings.keys_dir = k.keys.string();
  settings.android_keystore_path = k.keystore.string();
  const fs::path out = k.dir / "out/backup.enc";
  fs::create_directories(out.parent_path());

  ASSERT_TRUE(write_encrypted_backup(backup_items(settings), out, kPassword).ok());
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(out).substr(0, 8), "Salted__");

  const fs::path restored = k.dir / "restored";
  ASSERT_TRUE(decrypt_into(out, kPassword, restored));
  EXPECT_EQ(slurp(restored / "keys/AuthKey_ABC.p8"), "p8 key");
  EXPECT_EQ(slurp(restored / "keys/play/service.json"), "{\"private_key\": \"k\"}");
  EXPECT_EQ(slurp(restored / "upload.jks"), "keystore bytes");

  EXPECT_FALSE(decrypt_into(out, "wrong password", k.dir / "wrong"));
  // Nothing beside the archive is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

// Every regular file under `root` with its bytes, by relative path.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = slurp(e.path());
  }
  return files;
}

// The restore command the card's hint gives, run by the real openssl and tar.
bool restore_as_hinted(const fs::path& archive, std::string_view password, const fs::path& into) {
  fs::create_directories(into);
  platform::ProcessSpec spec{{"bash", "-c",
                              "cd \"$2\" && openssl enc -d -aes-256-cbc -pbkdf2 -pass env:PW "
                              "-in \"$1\" | tar xz; exit ${PIPESTATUS[0]}",
                              "restore", archive.string(), into.string()}};
  spec.env["PW"] = std::string(password);
  auto r = platform::run_process(spec);
  return r.ok() && r->status.success();
}

TEST(Backup, LinkedKeysFolderIsStoredWithItsContent) {
  Keys k;
  // The keys folder is a link to the real folder, and the keystore a link too.
  const fs::path linked_keys = k.dir / "home/linked-keys";
  fs::create_directory_symlink(k.keys, linked_keys);
  const fs::path linked_keystore = k.dir / "home/upload-link.jks";
  fs::create_symlink(k.keystore, linked_keystore);

  const fs::path out = k.dir / "b.enc";
  ASSERT_TRUE(write_encrypted_backup({linked_keys, linked_keystore}, out, kPassword).ok());
  const fs::path restored = k.dir / "restored";
  ASSERT_TRUE(restore_as_hinted(out, kPassword, restored));
  EXPECT_EQ(fs::symlink_status(restored / "linked-keys").type(), fs::file_type::directory);
  EXPECT_EQ(tree_of(restored / "linked-keys"), tree_of(k.keys));
  EXPECT_EQ(slurp(restored / "upload-link.jks"), "keystore bytes");
}

TEST(Backup, RestoredTreesEqualTheItems) {
  Keys k;
  const fs::path out = k.dir / "b.enc";
  ASSERT_TRUE(write_encrypted_backup({k.keys, k.keystore}, out, kPassword).ok());
  const fs::path restored = k.dir / "restored";
  ASSERT_TRUE(restore_as_hinted(out, kPassword, restored));
  EXPECT_EQ(tree_of(restored / "keys"), tree_of(k.keys));
  EXPECT_EQ(slurp(restored / "upload.jks"), slurp(k.keystore));
}

TEST(Backup, KeystoreInsideKeysFolderAndMissingItems) {
  Keys k;
  k.dir.write("home/keys/upload.jks", "inside");
  const fs::path out = k.dir / "b.enc";
  // The keystore inside the keys folder comes once; a missing item is left out.
  ASSERT_TRUE(write_encrypted_backup({k.keys, k.dir / "home/missing.jks"}, out, kPassword).ok());
  ASSERT_TRUE(decrypt_into(out, kPassword, k.dir / "r"));
  EXPECT_EQ(slurp(k.dir / "r/keys/upload.jks"), "inside");
  EXPECT_FALSE(fs::exists(k.dir / "r/missing.jks"));
}

TEST(Backup, RefusedBeforeAnythingIsWritten) {
  Keys k;
  const fs::path out = k.dir / "b.enc";
  struct Case {
    std::vector<fs::path> items;
    std::string_view password;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {{k.keys}, "", "Use a backup password of at least 8 characters."},
      {{k.keys}, "1234567", "Use a backup password of at least 8 characters."},
      {{k.keys}, "ääääääö", "Use a backup password of at least 8 characters."},
      {{k.keys}, "äääääääö", ""},
      {{k.dir / "none", k.dir / "no.jks"}, kPassword, "Nothing to back up yet."},
      {{}, kPassword, "Nothing to back up yet."},
  };
  for (const auto& c : cases) {
    fs::remove(out);
    auto r = write_encrypted_backup(c.items, out, c.password);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.password << ": " << r.error();
      EXPECT_TRUE(fs::exists(out));
    } else {
      ASSERT_FALSE(r.ok()) << c.password;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// An openssl stand-in that records its arguments and the password it was handed,
// and then behaves as the script says.
struct FakeOpenssl {
  TempDir bin;
  std::optional<ScopedEnv> path;
  explicit FakeOpenssl(std::string_view behaviour) {
    const fs::path script = bin.write(
        "openssl", "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"" + (bin / "argv").string() +
                       "\"\nprintf '%s' \"$MARQUELIND_BKP\" > \"" + (bin / "password").string() +
                       "\"\n" + std::string(behaviour) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    path.emplace("PATH", bin.path().string() + ":" + (old ? old : ""));
  }
};

TEST(Backup, PasswordOnlyInOpensslEnvironment) {
  Keys k;
  FakeOpenssl fake(
      "while [ $# -gt 0 ]; do [ \"$1\" = -out ] && out=$2; shift; done; cat > \"$out\"");
  const fs::path out = k.dir / "b.enc";
  ASSERT_TRUE(write_encrypted_backup({k.keys}, out, kPassword).ok());

  const std::string argv = slurp(fake.bin / "argv");
  EXPECT_EQ(argv.find(kPassword), std::string::npos) << argv;
  EXPECT_EQ(argv.rfind("enc\n-aes-256-cbc\n-pbkdf2\n-salt\n-pass\nenv:MARQUELIND_BKP\n-out\n", 0),
            0u)
      << argv;
  EXPECT_EQ(slurp(fake.bin / "password"), kPassword);
  EXPECT_EQ(std::getenv("MARQUELIND_BKP"), nullptr);
  // The stand-in wrote the plain tar stream: it holds the keys folder.
  auto listing = platform::run_process({{"tar", "tzf", out.string()}});
  ASSERT_TRUE(listing.ok());
  EXPECT_NE(listing->out.find("keys/AuthKey_ABC.p8"), std::string::npos) << listing->out;
}

TEST(Backup, FailedRunKeepsNoArchive) {
  Keys k;
  const fs::path out = k.dir / "b.enc";
  {
    FakeOpenssl fake("cat > /dev/null; echo '  bad decrypt here  ' >&2; exit 1");
    auto r = write_encrypted_backup({k.keys}, out, kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Backup failed: bad decrypt here");
    EXPECT_FALSE(fs::exists(out));
  }
  {
    // An earlier archive at the chosen path survives a failed run.
    k.dir.write("b.enc", "earlier");
    FakeOpenssl fake("exit 3");
    EXPECT_EQ(write_encrypted_backup({k.keys}, out, kPassword).error(), "Backup failed: ");
    EXPECT_EQ(slurp(out), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(k.dir.path()), fs::directory_iterator()), 3);
  }
  {
    ScopedEnv path("PATH", (k.dir / "nowhere").string());
    auto r = write_encrypted_backup({k.keys}, k.dir / "c.enc", kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("tar"), std::string::npos) << r.error();
    EXPECT_FALSE(fs::exists(k.dir / "c.enc"));
  }
}

TEST(Backup, NameAndRecord) {
  ScopedClock clock(1772714040);  // 2026-03-05 12:34 UTC
  EXPECT_EQ(default_backup_file_name(), "marquelind-keys-2026-03-05.enc");
  Settings settings;
  record_backup(settings, "/media/usb/marquelind-keys-2026-03-05.enc");
  EXPECT_EQ(settings.last_backup_at, "2026-03-05 12:34");
  EXPECT_EQ(settings.last_backup_path, "/media/usb/marquelind-keys-2026-03-05.enc");
}

}  // namespace
}  // namespace mq
