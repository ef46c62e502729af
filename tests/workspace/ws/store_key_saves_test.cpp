// Saving a store key through the handle: the .env lines, the status, one refresh
// and one connection test against the loopback store fake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "src/core/json.h"
#include "tests/support/store_fake.h"
#include "tests/support/workspace_fixture.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// Runs the command and returns what it printed. A command that cannot be run or exits with an
// error gives an empty string, so the tests that need a usable key first assert that it contains a
// PEM header.
std::string generated_key(std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  auto run = platform::run_process(spec);
  return run.ok() && run->status.success() ? run->out : std::string();
}

// An App Store Connect key is a P-256 key in PKCS#8; a service account's is RSA.
const std::string& p8_pem() {
  // Made once per test process. Later calls return the same key, which the comparison of the kept
  // file with p8_pem() depends on, and the cost of generating it is paid once.
  static const std::string key =
      generated_key({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  return key;
}
const std::string& rsa_pem() {
  static const std::string key =
      generated_key({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  return key;
}

// Gives each test a saved project, freshly written key files in a Downloads folder, and a fake
// store that records the calls it gets. A test sets the fake's replies and any obstacle first,
// then mounts and saves a key.
class StoreKeySaves : public test::WorkspaceTest {
 protected:
  StoreKeySaves() {
    fs::create_directories(folder());
    ProjectState project;
    project.android_bundle_id = "com.example.app";
    write_project(project);
  }

  // Writes a service account file and parses it back, so the test hands over a key read the same
  // way as a real one. The result is dereferenced unchecked: the fields above must stay enough for
  // the parser.
  ServiceAccountKey play_key_in_downloads() {
    Json j = Json::object();
    j["type"] = "service_account";
    j["project_id"] = "my-game";
    j["private_key_id"] = "0123abcd";
    j["private_key"] = rsa_pem();
    j["client_email"] = "ci@my-game.iam.gserviceaccount.com";
    const fs::path path = home() / "Downloads" / "key.json";
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is parsed.
    std::ofstream(path) << dump_pretty(j);
    return *parse_service_account(path);
  }

  // The key id is the same as the one in the file name. The tests expect the kept copy under that
  // name.
  AscKey asc_key_in_downloads() {
    const fs::path path = home() / "Downloads" / "AuthKey_ABCDE12345.p8";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << p8_pem();
    return AscKey{"ABCDE12345", "57246542-96fe-1a63-e053-0824d011072a", path, ""};
  }

  test::StoreFake store_;
  // These two overrides are meant to keep store keys in the environment of whoever runs the tests
  // from affecting the results.
  test::ScopedEnv no_play_key_{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
  test::ScopedEnv no_asc_key_{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
};

TEST_F(StoreKeySaves, AppStoreKeyIsKeptRecordedAndTestedOnce) {
  ASSERT_NE(p8_pem().find("BEGIN PRIVATE KEY"), std::string::npos);
  store_.on("apps.list", {test::StoreServer::json(200, R"({"data":[]})")});
  mount();
  auto status = ws().asc_test;
  // Taken before the save, so the later check for before + 1 proves exactly one refresh.
  const std::uint64_t before = ws().refresh.peek();
  ui::Signal<JobStatus> card = ui::make_signal(JobStatus::idle());

  ws().save_asc_key(card, asc_key_in_downloads());
  const fs::path kept = home() / "keys" / "AuthKey_ABCDE12345.p8";
  EXPECT_EQ(card.peek(), JobStatus::finished("Saved in the project's .env · key kept at " + kept.string()));
  EXPECT_EQ(ws().refresh.peek(), before + 1);
  // Checked before time is advanced: the save itself has started the connection test, and its
  // answer has not been taken in yet.
  EXPECT_EQ(status.peek(), JobStatus::running("Connecting…"));
  EXPECT_EQ(slurp(folder() / ".env"),
            "APP_STORE_CONNECT_API_KEY_KEY_ID=ABCDE12345\n"
            "APP_STORE_CONNECT_API_KEY_ISSUER_ID=57246542-96fe-1a63-e053-0824d011072a\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + kept.string() + "\n");
  EXPECT_EQ(slurp(kept), p8_pem());

  ASSERT_TRUE(advance_until([&] { return !status.peek().is_running(); }));
  // The whole list is compared, so a second connection test or any other store call would fail
  // here.
  EXPECT_EQ(store_.operations(), std::vector<std::string>{"apps.list"});
  EXPECT_EQ(status.peek().phase(), JobPhase::Finished);
}

TEST_F(StoreKeySaves, PlayKeyIsKeptRecordedAndTestedOnce) {
  ASSERT_NE(rsa_pem().find("BEGIN PRIVATE KEY"), std::string::npos);
  // A refusal is enough for this test. It ends the exchange at the token request, so one operation
  // is expected and the connection test must end as failed, although the save itself succeeded.
  store_.on("google.token", {test::StoreServer::json(400, R"({"error":"invalid_grant"})")});
  mount();
  const std::uint64_t before = ws().refresh.peek();
  ui::Signal<JobStatus> card = ui::make_signal(JobStatus::idle());

  ws().save_play_key(card, play_key_in_downloads());
  const fs::path kept = home() / "keys" / "key.json";
  EXPECT_EQ(card.peek(), JobStatus::finished("Saved in the project's .env · key kept at " + kept.string()));
  EXPECT_EQ(ws().refresh.peek(), before + 1);
  EXPECT_EQ(ws().play_test.peek(), JobStatus::running("Connecting…"));
  EXPECT_EQ(slurp(folder() / ".env"), "GOOGLE_PLAY_JSON_KEY=" + kept.string() + "\n");

  ASSERT_TRUE(advance_until([&] { return !ws().play_test.peek().is_running(); }));
  EXPECT_EQ(store_.operations(), std::vector<std::string>{"google.token"});
  EXPECT_TRUE(ws().play_test.peek().is_failed());
}

// The key is copied before .env is written, so a failed write leaves the copy in the keys folder.
// What must not follow is a refresh or a connection test.
TEST_F(StoreKeySaves, AnUnwritableEnvFailsAfterTheCopyAndStartsNoTest) {
  fs::create_directories(folder() / ".env");  // a folder where the file should be
  mount();
  const std::uint64_t before = ws().refresh.peek();
  ui::Signal<JobStatus> card = ui::make_signal(JobStatus::idle());

  ws().save_play_key(card, play_key_in_downloads());
  EXPECT_TRUE(card.peek().is_failed());
  EXPECT_TRUE(fs::exists(home() / "keys" / "key.json"));

  // Reset so that the failure of the Play key cannot pass for that of the App Store key.
  card.set(JobStatus::idle());
  ws().save_asc_key(card, asc_key_in_downloads());
  EXPECT_TRUE(card.peek().is_failed());
  EXPECT_TRUE(fs::exists(home() / "keys" / "AuthKey_ABCDE12345.p8"));

  // Lets any work that was started run out first. Otherwise the checks below could pass just
  // because a refresh or test had not happened yet.
  host().settle();
  EXPECT_EQ(ws().refresh.peek(), before);
  EXPECT_EQ(ws().play_test.peek(), JobStatus::idle());
  EXPECT_EQ(ws().asc_test.peek(), JobStatus::idle());
  EXPECT_TRUE(store_.seen().empty());
}

// The file has the right name but not the content of a key, so the content must be checked before
// the copy. Neither .env nor the keys folder may appear.
TEST_F(StoreKeySaves, ANonKeyFailsBeforeAnythingIsWritten) {
  mount();
  const fs::path text = home() / "Downloads" / "AuthKey_ABCDE12345.p8";
  fs::create_directories(text.parent_path());
  std::ofstream(text) << "not a key";
  ui::Signal<JobStatus> card = ui::make_signal(JobStatus::idle());
  ws().save_asc_key(card, AscKey{"ABCDE12345", "57246542-96fe-1a63-e053-0824d011072a", text, ""});
  EXPECT_EQ(card.peek(), JobStatus::failed(text.string() + " isn't an App Store Connect key (.p8)"));
  EXPECT_FALSE(fs::exists(folder() / ".env"));
  EXPECT_FALSE(fs::exists(home() / "keys"));
}

}  // namespace
}  // namespace mq
