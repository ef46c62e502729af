#include "src/workspace/accounts/credential_checks.h"

#include <gtest/gtest.h>

#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

class CredentialChecksTest : public test::SeamResetTest {
 protected:
  test::TempDir dir;
  test::ScopedEnv home{"HOME", (dir / "home").string()};
  test::ScopedEnv key_id{"APP_STORE_CONNECT_API_KEY_KEY_ID", std::nullopt};
  test::ScopedEnv issuer{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", "from-environment"};
  test::ScopedEnv p8{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", std::nullopt};
  test::ScopedEnv play{"GOOGLE_PLAY_JSON_KEY", std::nullopt};
};

TEST_F(CredentialChecksTest, RowsFromTheProjectEnvFilesThenTheEnvironment) {
  const auto project = dir / "app";
  const auto key = dir.write("home/keys/AuthKey_ABCDEFGHIJ.p8", "key");
  dir.write("app/.env",
            "APP_STORE_CONNECT_API_KEY_KEY_ID=ABCDEFGHIJ\n"
            "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=~/keys/AuthKey_ABCDEFGHIJ.p8\n"
            "GOOGLE_PLAY_JSON_KEY=" + (dir / "home").string() + "\n");
  const CredentialChecks checks = credential_checks(project);
  EXPECT_EQ(checks.app_store,
            (std::vector<CheckRow>{
                {"Key ID", "APP_STORE_CONNECT_API_KEY_KEY_ID is set", true},
                {"Issuer ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID is set", true},
                {"Private key (.p8)", key.string(), true},
            }));
  // A folder is no key file.
  EXPECT_EQ(checks.google_play,
            (std::vector<CheckRow>{{"Service-account JSON",
                                    "File not found: " + (dir / "home").string(), false}}));
}

TEST_F(CredentialChecksTest, AnEmptyValueInTheProjectHidesTheEnvironment) {
  dir.write("app/fastlane/.env", "APP_STORE_CONNECT_API_KEY_ISSUER_ID=\n");
  const CredentialChecks checks = credential_checks(dir / "app");
  EXPECT_EQ(checks.app_store[1],
            (CheckRow{"Issuer ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID is not set", false}));
  EXPECT_EQ(checks.app_store[0],
            (CheckRow{"Key ID", "APP_STORE_CONNECT_API_KEY_KEY_ID is not set", false}));
  EXPECT_EQ(checks.app_store[2],
            (CheckRow{"Private key (.p8)", "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH is not set",
                      false}));
}

TEST_F(CredentialChecksTest, FileRowOfAMissingFileNamesThePath) {
  const EnvMap env{{"GOOGLE_PLAY_JSON_KEY", "~/gone.json"}};
  EXPECT_EQ(file_credential_row(env, "Service-account JSON", "GOOGLE_PLAY_JSON_KEY"),
            (CheckRow{"Service-account JSON",
                      "File not found: " + (dir / "home" / "gone.json").string(), false}));
}

}  // namespace
}  // namespace mq
