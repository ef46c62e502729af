/*
 * Follows a Google Play service-account key from a JSON file on disk to a project's .env. Parsing
 * decides whether a file is such a key, importing copies it into the keys folder under a cleaned
 * and unoccupied name, and saving imports it and then records the kept path in the project. Two
 * searches, through recent projects and through the keys and download folders, offer keys that are
 * already on the machine. The tests share a fixture that moves HOME into a temporary folder, so
 * that paths under "~" and the download folder resolve inside it, and one RSA key generated for
 * the whole process.
 */
#include "src/workspace/accounts/play.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.h"
#include "src/core/json.h"
#include "src/workspace/accounts/key_folder.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

using test::slurp;
namespace fs = std::filesystem;

// A service-account key file around a real RSA key made once by openssl.
const std::string& generated_rsa_pem() {
  // A function-local static is initialised once, so the slow 2048-bit generation is paid for a
  // single time per process. A failed run is remembered too, as an empty string.
  static const std::string key = [] {
    platform::ProcessSpec spec;
    spec.argv = {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"};
    auto run = platform::run_process(spec);
    return run.ok() && run->status.success() ? run->out : std::string();
  }();
  return key;
}

// All these files carry the same private key and differ in e-mail or project id. A "different key"
// in the tests below therefore means different file bytes, not different key material.
std::string key_json(std::string_view email, std::string_view project_id = "my-game-123") {
  Json j = Json::object();
  j["type"] = "service_account";
  j["project_id"] = project_id;
  j["private_key_id"] = "0123abcd";
  j["private_key"] = generated_rsa_pem();
  j["client_email"] = email;
  return dump_pretty(j);
}

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

// The order of the members matters: they are initialised from top to bottom, so dir must come
// before home and keys, which use its path. Destruction runs the other way round, so the
// environment is dealt with before the folder goes.
class PlayKeyFilesTest : public test::SeamResetTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a machine without a working
    // openssl reports this cause and not a string of odd parse errors.
    ASSERT_NE(generated_rsa_pem().find("BEGIN PRIVATE KEY"), std::string::npos);
  }

  test::TempDir dir;
  test::ScopedEnv home{"HOME", (dir / "home").string()};
  // Given no value, like the setting below, so that the developer's own download folder or key
  // can't reach the results. The tests then rely on Downloads under HOME.
  test::ScopedEnv downloads{"XDG_DOWNLOAD_DIR", std::nullopt};
  test::ScopedEnv play{std::string(kPlayKeySetting), std::nullopt};
  // Just a path: the folder isn't created here, and some tests depend on the import creating it or
  // leaving it absent.
  const fs::path keys = dir / "home" / "keys";
};

TEST_F(PlayKeyFilesTest, ParseTable) {
  const std::string pem = generated_rsa_pem();
  struct Case {
    std::string_view name;
    std::string text;
    // An empty optional means that the file must be refused.
    std::optional<ServiceAccountKey> want;  // path filled in below
  };
  // Dumping the PEM as JSON adds the quotes and escapes its line breaks, so it can be spliced into
  // the raw literal below.
  const std::string quoted_pem = dump_compact(Json(pem));
  // To be a key, the file must be a single JSON object with exactly the type "service_account" and
  // with private_key and client_email as strings. The key's content isn't examined, so an empty
  // string passes. The project id is optional, and one of the wrong type reads as empty. White
  // space may follow the object, but other text may not, and a byte that isn't UTF-8 spoils the
  // whole file.
  const Case cases[] = {
      {"full", key_json("ci@my-game.iam.gserviceaccount.com"),
       ServiceAccountKey{{}, "ci@my-game.iam.gserviceaccount.com", "my-game-123", ""}},
      {"no project id",
       R"({"type":"service_account","private_key":)" + quoted_pem + R"(,"client_email":"a@b"})",
       ServiceAccountKey{{}, "a@b", "", ""}},
      {"project id not a string",
       R"({"type":"service_account","private_key":"","client_email":"a@b","project_id":7})",
       ServiceAccountKey{{}, "a@b", "", ""}},
      {"empty private key", R"({"type":"service_account","private_key":"","client_email":"a@b"})",
       ServiceAccountKey{{}, "a@b", "", ""}},
      {"trailing white space", R"({"type":"service_account","private_key":"","client_email":"a@b"})"
                               "\n\t ",
       ServiceAccountKey{{}, "a@b", "", ""}},
      {"other type", R"({"type":"authorized_user","private_key":"","client_email":"a@b"})", {}},
      {"type in capitals", R"({"type":"Service_Account","private_key":"","client_email":"a@b"})",
       {}},
      {"trailing text", R"({"type":"service_account","private_key":"","client_email":"a@b"} x)",
       {}},
      {"no private key", R"({"type":"service_account","client_email":"a@b"})", {}},
      {"private key not a string",
       R"({"type":"service_account","private_key":1,"client_email":"a@b"})", {}},
      {"no e-mail", R"({"type":"service_account","private_key":""})", {}},
      {"array", R"([{"type":"service_account","private_key":"","client_email":"a@b"}])", {}},
      {"not UTF-8",
       "{\"type\":\"service_account\",\"private_key\":\"\xff\",\"client_email\":\"a\"}", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.write("key.json", c.text);
    std::optional<ServiceAccountKey> want = c.want;
    // The path is known only once the file is written, so it is filled in here for the rows that
    // expect a key.
    if (want) want->path = file;
    EXPECT_EQ(parse_service_account(file), want) << c.name;
  }
  EXPECT_EQ(parse_service_account(dir / "missing.json"), std::nullopt);
  // A directory given as the path yields no key, just like a missing file.
  EXPECT_EQ(parse_service_account(dir.path()), std::nullopt);
}

TEST_F(PlayKeyFilesTest, ImportCopiesIntoANewPrivateKeysFolderUnderItsOwnName) {
  const fs::path source = dir.write("home/Downloads/my-game-123-0123abcd.json", key_json("a@b"));
  // Neither "new" nor "keys" exists yet, so the import has two levels to create, and both must end
  // up open to the owner alone.
  const fs::path nested = dir / "new" / "keys";
  auto kept = import_service_account_key(source, nested);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, nested / "my-game-123-0123abcd.json");
  EXPECT_EQ(slurp(*kept), slurp(source));
  EXPECT_EQ(mode_of(*kept), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(nested), fs::perms::owner_all);
  EXPECT_EQ(mode_of(nested.parent_path()), fs::perms::owner_all);
}

TEST_F(PlayKeyFilesTest, ImportReusesKeptKeysInPlace) {
  const fs::path in_keys = dir.write("home/keys/play.json", key_json("a@b"));
  // The trailing slash spells the folder differently from the source's parent; the import must
  // still return the existing file.
  auto same = import_service_account_key(in_keys, keys.string() + "/");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(*same, in_keys);
  // A count of one shows that no second copy such as play-2.json was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 1);
}

// Two projects' "key.json" must not silently share one service account: a taken
// name holds this key only when its bytes are equal.
TEST_F(PlayKeyFilesTest, ImportKeepsADifferentKeyOfATakenNameUnderTheNextFreeName) {
  const std::string first = key_json("first@b");
  const fs::path taken = dir.write("home/keys/key.json", first);
  const fs::path equal = dir.write("home/Downloads/key.json", first);
  auto reused = import_service_account_key(equal, keys);
  ASSERT_TRUE(reused.ok()) << reused.error();
  // Equal bytes under the same name are reused: the path returned is that of the file already
  // there.
  EXPECT_EQ(*reused, taken);

  const fs::path second = dir.write("second/key.json", key_json("second@b"));
  auto kept = import_service_account_key(second, keys);
  ASSERT_TRUE(kept.ok()) << kept.error();
  // The number goes before the extension, and counting starts at 2 because the plain name is the
  // first.
  EXPECT_EQ(*kept, keys / "key-2.json");
  EXPECT_EQ(slurp(*kept), slurp(second));
  // The file that had the name first must stay as it was, since another project's .env may point
  // to it.
  EXPECT_EQ(slurp(taken), first);
  EXPECT_EQ(mode_of(*kept), fs::perms::owner_read | fs::perms::owner_write);

  // Again: the equal copy under the second name is found, not a third file.
  auto again = import_service_account_key(second, keys);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, keys / "key-2.json");
  const fs::path third = dir.write("third/key.json", key_json("third@b"));
  // key.json and key-2.json both hold other bytes by now, so the search moves on to 3.
  EXPECT_EQ(*import_service_account_key(third, keys), keys / "key-3.json");

  // The .env of the saving project names the file that holds its own key.
  const fs::path project = dir / "app";
  fs::create_directories(project);
  // Saving imports the key once more; it finds the equal key-2.json and records that path, not the
  // plain key.json of the other account.
  auto saved = save_play_key_files(project, keys, *parse_service_account(second));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(project_env(project).at("GOOGLE_PLAY_JSON_KEY"), (keys / "key-2.json").string());
}

TEST_F(PlayKeyFilesTest, ImportRefusesFilesThatAreNoKey) {
  // Valid JSON, but without the service-account fields, so the refusal rests on the content and
  // not on a parse error.
  const fs::path not_key = dir.write("client_secret.json", R"({"installed":{}})");
  auto refused = import_service_account_key(not_key, keys);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), not_key.string() + " isn't a Google service-account key (JSON)");
  // The check comes before any folder is made, so a refused file leaves no trace.
  EXPECT_FALSE(fs::exists(keys));
}

TEST(SafeKeyFileName, KeepsTheNamesMeaningInSafeCharacters) {
  struct Case {
    std::string_view name;
    std::string_view kept;
  };
  // A run of unsuitable characters becomes one hyphen, and at either end of the stem it is
  // dropped: in "api-project-1 (1)" the " (" turns into "-" and the ")" vanishes. Hyphens already
  // there are kept, so " -rf" gives "--rf". If nothing is left of the stem, the name is
  // "service-account.json". A name without an extension gets ".json", while an existing one is
  // kept, even "JSON" in capitals or the cleaned "js-on".
  for (const Case& c : {Case{"my-game-123-0123abcd.json", "my-game-123-0123abcd.json"},
                        Case{"api-project-1 (1).json", "api-project-1-1.json"},
                        Case{"play key.json", "play-key.json"},
                        Case{"clé Play ★.json", "cl-Play.json"},
                        Case{"key.JSON", "key.JSON"},
                        Case{"key", "key.json"},
                        Case{"(1).json", "1.json"},
                        Case{"().json", "service-account.json"},
                        Case{"...json", "service-account.json"},
                        Case{"a;rm -rf ~.json", "a-rm--rf.json"},
                        Case{"key.js on", "key.js-on"}}) {
    EXPECT_EQ(safe_key_file_name(c.name), c.kept) << c.name;
  }
}

// A browser's "(1)" copy is kept under a safe name made from its own, beside an
// earlier different key of that name as "-2", and the save says where it went.
TEST_F(PlayKeyFilesTest, ImportKeepsAKeyWithAnUnsafeNameUnderASafeOne) {
  const fs::path odd_name = dir.write("home/Downloads/api-project-1 (1).json", key_json("a@b"));
  auto kept = import_service_account_key(odd_name, keys);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, keys / "api-project-1-1.json");
  EXPECT_EQ(slurp(*kept), slurp(odd_name));
  EXPECT_EQ(mode_of(*kept), fs::perms::owner_read | fs::perms::owner_write);

  const fs::path other = dir.write("other/api-project-1 (1).json", key_json("other@b"));
  const fs::path project = dir / "app";
  fs::create_directories(project);
  auto saved = save_play_key_files(project, keys, *parse_service_account(other));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The cleaned name "api-project-1-1.json" is taken by different bytes, so the number is added to
  // the cleaned name and not to the original one.
  EXPECT_EQ(*saved, keys / "api-project-1-1-2.json");
  EXPECT_EQ(project_env(project).at("GOOGLE_PLAY_JSON_KEY"), (keys / "api-project-1-1-2.json").string());
  // The message shows the path that was really used, which the user couldn't guess from the name
  // of the chosen file.
  EXPECT_EQ(key_saved_text(*saved),
            "Saved in the project's .env \u00B7 key kept at " + (keys / "api-project-1-1-2.json").string());
}

TEST_F(PlayKeyFilesTest, RecentProjectsListEachKeyFileOnceWithTheNewestProject) {
  const fs::path shared = dir.write("home/keys/shared.json", key_json("shared@b"));
  const fs::path own = dir.write("own.json", key_json("own@b", "own-project"));
  dir.write("not-a-key.json", "{}");
  dir.write("open/.env", "GOOGLE_PLAY_JSON_KEY=" + own.string() + "\n");
  // The tilde form and the full path in older/fastlane/.env mean the same file, so the tilde must
  // be expanded before the two are compared.
  dir.write("newer/.env", "GOOGLE_PLAY_JSON_KEY=~/keys/shared.json\n");
  dir.write("older/fastlane/.env", "GOOGLE_PLAY_JSON_KEY=" + shared.string() + "\n");
  dir.write("stale/.env", "GOOGLE_PLAY_JSON_KEY=" + (dir / "not-a-key.json").string() + "\n");
  dir.write("unset/.env", "GOOGLE_PLAY_JSON_KEY=\n");
  dir.write("third/.env", "GOOGLE_PLAY_JSON_KEY=" + own.string() + "\n");

  // The list runs from the newest project to the oldest, and "deleted" is a folder that doesn't
  // exist.
  const std::vector<std::string> recent = {
      (dir / "open").string(),  (dir / "deleted").string(), (dir / "newer").string(),
      (dir / "older").string(), (dir / "stale").string(),   (dir / "unset").string(),
      (dir / "third").string()};
  // The second argument is the project now open, whose own entry is skipped: own.json is therefore
  // credited to "third". shared.json appears once, under "newer", the first project to name it.
  // Values that are empty or point to something other than a key drop out without an error. The
  // last field is the name of the project's folder.
  EXPECT_EQ(play_keys_from_recent_projects(recent, dir / "open"),
            (std::vector<ServiceAccountKey>{{dir / "home/keys/shared.json", "shared@b",
                                             "my-game-123", "newer"},
                                            {own, "own@b", "own-project", "third"}}));
}

TEST_F(PlayKeyFilesTest, CandidatesComeFromTheKeysFolderThenDownloads) {
  const std::string kept_text = key_json("kept@b");
  const fs::path kept = dir.write("home/keys/play.json", kept_text);
  dir.write("home/Downloads/copy-of-kept.json", kept_text);  // equal bytes: listed once
  // Same name as the kept key but other bytes, so both are offered: duplicates are judged by
  // content, not by name.
  const fs::path same_name = dir.write("home/Downloads/play.json", key_json("downloaded@b"));
  const fs::path other = dir.write("home/Downloads/other.json", key_json("other@b"));
  // The capital extension, the subfolder and the JSON of another type below must all be missing
  // from the result.
  dir.write("home/Downloads/CAPS.JSON", key_json("caps@b"));
  dir.write("home/Downloads/sub/deep.json", key_json("deep@b"));
  dir.write("home/Downloads/notes.json", R"({"type":"other"})");

  // Padding with white space after the object sets the size exactly.
  const std::string base = key_json("big@b");
  // Exactly 65535 bytes, the largest size still accepted; the next file has 65536 and is left out.
  // The padding doesn't spoil the parse, since white space may follow the object.
  const fs::path under = dir.write("home/Downloads/under.json",
                                   base + std::string(65535 - base.size(), ' '));
  dir.write("home/Downloads/limit.json", base + std::string(65536 - base.size(), ' '));

  std::vector<ServiceAccountKey> found = find_service_account_candidates(keys);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().path, kept);  // the keys folder comes first
  // Beyond the keys folder coming first, no order is promised within a folder, so the list is
  // sorted to make the comparison stable. Capital D sorts before small k, which puts the kept key
  // last.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(found, (std::vector<ServiceAccountKey>{{other, "other@b", "my-game-123", ""},
                                                   {same_name, "downloaded@b", "my-game-123", ""},
                                                   {under, "big@b", "my-game-123", ""},
                                                   {kept, "kept@b", "my-game-123", ""}}));
}

TEST_F(PlayKeyFilesTest, SavingKeepsTheKeyAndRecordsItInTheEnv) {
  const fs::path project = dir / "app";
  fs::create_directories(project);
  // The setting already lives in fastlane/.env, so the save must update it there; the comparison
  // of the whole file below shows the old line replaced, not joined by a second one.
  dir.write("app/fastlane/.env", "GOOGLE_PLAY_JSON_KEY=/old/key.json\n");
  const fs::path source = dir.write("home/Downloads/play.json", key_json("a@b"));
  auto kept = save_play_key_files(project, keys, *parse_service_account(source));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, keys / "play.json");
  EXPECT_EQ(slurp(project / "fastlane/.env"), "GOOGLE_PLAY_JSON_KEY=" + kept->string() + "\n");
  EXPECT_EQ(project_env(project).at("GOOGLE_PLAY_JSON_KEY"), kept->string());
}

TEST_F(PlayKeyFilesTest, AFailedEnvWriteKeepsTheCopy) {
  const fs::path project = dir / "app";
  // A .gitignore that isn't valid UTF-8 can't be edited as text, which makes the step after the
  // copy fail.
  const std::string unreadable = "A=\xff\n";
  dir.write("app/.gitignore", unreadable);
  const fs::path source = dir.write("home/Downloads/play.json", key_json("a@b"));
  // Only the path is filled in: the copy and the .env entry don't need the e-mail or the project
  // id.
  auto kept = save_play_key_files(project, keys, ServiceAccountKey{source, "", "", ""});
  ASSERT_FALSE(kept.ok());
  EXPECT_FALSE(kept.error().empty());
  // The .env isn't written when the ignore file can't be dealt with, so no new file with a setting
  // is left where git could pick it up.
  EXPECT_FALSE(fs::exists(project / ".env"));
  EXPECT_EQ(slurp(project / ".gitignore"), unreadable);
  // The copy is made first and isn't taken back. Trying again is harmless, because equal bytes
  // under that name are reused.
  EXPECT_TRUE(fs::exists(keys / "play.json"));
}

}  // namespace
}  // namespace mq
