#include "src/workspace/accounts/apple.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::slurp;
namespace fs = std::filesystem;

// A real PKCS#8 EC key, as App Store Connect hands out, made once by openssl.
const std::string& generated_p8() {
  static const std::string key = [] {
    platform::ProcessSpec spec;
    spec.argv = {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"};
    auto run = platform::run_process(spec);
    return run.ok() && run->status.success() ? run->out : std::string();
  }();
  return key;
}

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

class AscKeyFilesTest : public test::SeamResetTest {
 protected:
  void SetUp() override { ASSERT_NE(generated_p8().find("BEGIN PRIVATE KEY"), std::string::npos); }

  test::TempDir dir;
  test::ScopedEnv home{"HOME", (dir / "home").string()};
  test::ScopedEnv downloads{"XDG_DOWNLOAD_DIR", std::nullopt};
  test::ScopedEnv key_id{std::string(kAscKeyIdSetting), std::nullopt};
  test::ScopedEnv issuer{std::string(kAscIssuerIdSetting), std::nullopt};
  test::ScopedEnv key_file{std::string(kAscKeyFileSetting), std::nullopt};
  const fs::path keys = dir / "home" / "keys";
};

TEST(AscKeyForms, KeyIdFromFileNameTable) {
  struct Case {
    std::string_view name;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"AuthKey_AB12CD34EF.p8", "AB12CD34EF"},
      {"/downloads/AuthKey_0123456789.p8", "0123456789"},
      {"AuthKey_AB12cD34EF.p8", std::nullopt},   // small letter
      {"AuthKey_AB12CD34E.p8", std::nullopt},    // nine characters
      {"AuthKey_AB12CD34EFG.p8", std::nullopt},  // eleven
      {"AuthKey_AB12CD34EF.P8", std::nullopt},   // upper-case extension
      {"authkey_AB12CD34EF.p8", std::nullopt},   // other prefix
      {"AuthKey-AB12CD34EF.p8", std::nullopt},
      {"AuthKey_AB12-D34EF.p8", std::nullopt},
      {"AuthKey_AB12CD34\xff\xfe.p8", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_id_from_file_name(c.name), c.id) << c.name;
}

TEST(AscKeyForms, IssuerIdTable) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"69a6de7e-1234-47e3-e053-5b8c7c11a4d1", true},
      {"69A6DE7E-ABCD-47E3-E053-5B8C7C11A4D1", true},
      {" 69a6de7e-1234-47e3-e053-5b8c7c11a4d1", false},
      {"69a6de7e-1234-47e3-e053-5b8c7c11a4d1 ", false},
      {"69a6de7e-1234-47e3-5b8c7c11a4d1", false},            // four groups
      {"69a6de7e-1234-47e3-e053-5b8c-7c11a4d1", false},      // six groups
      {"69a6de7e-1234-47e3-e053-5b8c7c11a4dg", false},       // "g"
      {"69a6de7e-1234-47e3-e053-5b8c7c11a4d1a", false},
      {"69a6de7e11234-47e3-e053-5b8c7c11a4d1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_issuer_id(c.text), c.ok) << c.text;
}

TEST_F(AscKeyFilesTest, ChosenKeyIsCopiedIntoANewPrivateKeysFolder) {
  const fs::path source = dir.write("home/Downloads/AuthKey_AB12CD34EF.p8", generated_p8());
  const fs::path nested = dir / "deep" / "er" / "keys";
  auto kept = read_p8_key(source, "AB12CD34EF", nested);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, nested / "AuthKey_AB12CD34EF.p8");
  EXPECT_EQ(slurp(*kept), generated_p8());
  EXPECT_EQ(mode_of(*kept), fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& folder : {nested, nested.parent_path(), dir / "deep"}) {
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;
  }
  EXPECT_TRUE(fs::exists(source));
}

TEST_F(AscKeyFilesTest, KeyAlreadyKeptOrNameTakenIsLeftAsItIs) {
  // Already in the keys folder, under any name: its own path, nothing copied.
  const fs::path in_keys = dir.write("home/keys/my-key.p8", generated_p8());
  auto same = read_p8_key(in_keys, "AB12CD34EF", keys.string() + "/");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(*same, in_keys);
  EXPECT_FALSE(fs::exists(keys / "AuthKey_AB12CD34EF.p8"));

  // A file already at the destination name is kept unchanged and used.
  const fs::path taken = dir.write("home/keys/AuthKey_AB12CD34EF.p8", "earlier copy");
  const fs::path source = dir.write("home/Downloads/AuthKey_AB12CD34EF.p8", generated_p8());
  auto kept = read_p8_key(source, "AB12CD34EF", keys);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, taken);
  EXPECT_EQ(slurp(taken), "earlier copy");
}

TEST_F(AscKeyFilesTest, FilesThatAreNoKeyOrUnsafeIdsAreRefusedBeforeAnythingIsWritten) {
  const fs::path cert = dir.write("cert.p8", "-----BEGIN CERTIFICATE-----\nMIIB\n");
  const fs::path empty = dir.write("empty.p8", "");
  const fs::path binary = dir.write("binary.p8", "\xff\xfe-----BEGIN PRIVATE KEY-----\n");
  for (const fs::path& bad : {cert, empty, binary, dir / "missing.p8"}) {
    auto kept = read_p8_key(bad, "AB12CD34EF", keys);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), bad.string() + " isn't an App Store Connect key (.p8)");
  }
  const fs::path source = dir.write("AuthKey_AB12CD34EF.p8", generated_p8());
  for (std::string_view id : {"../../evil", "..", "", "A/B"}) {
    EXPECT_FALSE(read_p8_key(source, id, keys).ok()) << id;
  }
  EXPECT_FALSE(fs::exists(keys));
}

TEST_F(AscKeyFilesTest, RecentProjectsListEachKeyOnceAndSkipTheOpenProject) {
  const fs::path key_a = dir.write("home/keys/AuthKey_AAAAAAAAAA.p8", generated_p8());
  const std::string env_a = "APP_STORE_CONNECT_API_KEY_KEY_ID=AAAAAAAAAA\n"
                            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-a\n"
                            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=~/keys/AuthKey_AAAAAAAAAA.p8\n";
  dir.write("open/.env", env_a);
  dir.write("newer/.env", env_a);
  dir.write("older/.env", env_a);
  dir.write("deleted-key/.env",
            "APP_STORE_CONNECT_API_KEY_KEY_ID=BBBBBBBBBB\n"
            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-b\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + (dir / "gone.p8").string() + "\n");
  dir.write("partial/.env", "APP_STORE_CONNECT_API_KEY_KEY_ID=CCCCCCCCCC\n");
  const fs::path key_d = dir.write("d.p8", "not checked here");
  dir.write("other/fastlane/.env",
            "APP_STORE_CONNECT_API_KEY_KEY_ID=DDDDDDDDDD\n"
            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=issuer-d\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + key_d.string() + "\n");

  const std::vector<std::string> recent = {
      (dir / "open").string(),        (dir / "missing").string(), (dir / "newer/").string(),
      (dir / "deleted-key").string(), (dir / "partial").string(), (dir / "older").string(),
      (dir / "other").string()};
  EXPECT_EQ(asc_keys_from_recent_projects(recent, dir / "open"),
            (std::vector<AscKey>{{"AAAAAAAAAA", "issuer-a", key_a, "newer"},
                                 {"DDDDDDDDDD", "issuer-d", key_d, "other"}}));
}

TEST_F(AscKeyFilesTest, CandidatesComeFromTheKnownFoldersEachKeyIdOnce) {
  const fs::path kept = dir.write("home/keys/AuthKey_AAAAAAAAAA.p8", generated_p8());
  dir.write("home/Downloads/AuthKey_AAAAAAAAAA.p8", generated_p8());
  const fs::path downloaded = dir.write("home/Downloads/AuthKey_BBBBBBBBBB.p8", generated_p8());
  dir.write("home/Downloads/sub/AuthKey_CCCCCCCCCC.p8", generated_p8());
  dir.write("home/Downloads/AuthKey_DDDDDDDDDD.p8", "-----BEGIN CERTIFICATE-----\n");
  dir.write("home/Downloads/authkey_EEEEEEEEEE.p8", generated_p8());
  const fs::path asc = dir.write("home/.appstoreconnect/private_keys/AuthKey_FFFFFFFFFF.p8",
                                 generated_p8());
  const fs::path plain = dir.write("home/private_keys/AuthKey_GGGGGGGGGG.p8", generated_p8());

  std::vector<AscKeyFile> found = find_asc_key_candidates(keys);
  // Listing order within a folder is the system's; compare as a set.
  std::sort(found.begin(), found.end(),
            [](const AscKeyFile& a, const AscKeyFile& b) { return a.key_id < b.key_id; });
  EXPECT_EQ(found, (std::vector<AscKeyFile>{{kept, "AAAAAAAAAA"},
                                            {downloaded, "BBBBBBBBBB"},
                                            {asc, "FFFFFFFFFF"},
                                            {plain, "GGGGGGGGGG"}}));
}

TEST_F(AscKeyFilesTest, SavingKeepsTheKeyAndWritesTheThreeSettings) {
  const fs::path project = dir / "app";
  fs::create_directories(project);
  const fs::path source = dir.write("home/Downloads/AuthKey_AB12CD34EF.p8", generated_p8());
  const AscKey key{"AB12CD34EF", "69a6de7e-1234-47e3-e053-5b8c7c11a4d1", source, ""};
  auto kept = save_asc_key_files(project, keys, key);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, keys / "AuthKey_AB12CD34EF.p8");
  EXPECT_EQ(slurp(project / ".env"),
            "APP_STORE_CONNECT_API_KEY_KEY_ID=AB12CD34EF\n"
            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=69a6de7e-1234-47e3-e053-5b8c7c11a4d1\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + kept->string() + "\n");
  EXPECT_NE(slurp(project / ".gitignore").find(".env"), std::string::npos);
}

TEST_F(AscKeyFilesTest, AFailedEnvWriteKeepsTheCopyAndReportsTheError) {
  const fs::path project = dir / "app";
  const std::string unreadable = "KEY=\xff\xfe\n";
  dir.write("app/.env", unreadable);
  const fs::path source = dir.write("AuthKey_AB12CD34EF.p8", generated_p8());
  auto kept = save_asc_key_files(project, keys, AscKey{"AB12CD34EF", "issuer", source, ""});
  ASSERT_FALSE(kept.ok());
  EXPECT_FALSE(kept.error().empty());
  EXPECT_EQ(slurp(project / ".env"), unreadable);
  EXPECT_TRUE(fs::exists(keys / "AuthKey_AB12CD34EF.p8"));

  // A refused key file touches neither the project nor the keys folder.
  const fs::path fresh = dir / "fresh";
  fs::create_directories(fresh);
  auto refused = save_asc_key_files(fresh, dir / "other-keys",
                                    AscKey{"AB12CD34EF", "issuer", dir.write("x.p8", "x"), ""});
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(fs::exists(fresh / ".env"));
  EXPECT_FALSE(fs::exists(dir / "other-keys"));
}

}  // namespace
}  // namespace mq
