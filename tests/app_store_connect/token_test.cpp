// The App Store Connect token: the key settings, the key file and the signed token.
#include "src/app_store_connect/token.h"

#include <gtest/gtest.h>

#include "src/core/civil_time.h"
#include "tests/support/global_seams.h"
#include "tests/support/temp_dir.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq {
namespace {

constexpr const char* kKeyId = "APP_STORE_CONNECT_API_KEY_KEY_ID";
constexpr const char* kIssuer = "APP_STORE_CONNECT_API_KEY_ISSUER_ID";
constexpr const char* kPath = "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH";

// The three settings are removed from the environment for each test, so values on the machine
// running it can't change the outcome. Each test then writes its own settings into an empty
// project directory.
class AppStoreConnectToken : public test::SeamResetTest {
 protected:
  test::ScopedEnv no_key_id_{kKeyId, std::nullopt};
  test::ScopedEnv no_issuer_{kIssuer, std::nullopt};
  test::ScopedEnv no_path_{kPath, std::nullopt};
  test::TempDir project_;

  Result<std::string> token() {
    return test::run_task([&] { return app_store_connect_token(project_.path()); });
  }
};

TEST_F(AppStoreConnectToken, TheFirstMissingSettingIsNamed) {
  struct Case {
    std::string env_file;
    std::string error;
  };
  // With the key id coming from the environment, the second and third cases get past it. The third
  // takes the issuer from the file, so the two sources are combined setting by setting.
  test::ScopedEnv environment_key_id(kKeyId, "FROM_ENV");
  const Case cases[] = {
      // An empty value in the project's file hides the environment's.
      {"APP_STORE_CONNECT_API_KEY_KEY_ID=\n", "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"},
      {"", "Missing APP_STORE_CONNECT_API_KEY_ISSUER_ID in .env"},
      {"APP_STORE_CONNECT_API_KEY_ISSUER_ID=iss\n", "Missing APP_STORE_CONNECT_API_KEY_KEY_FILEPATH in .env"},
  };
  for (const Case& c : cases) {
    project_.write(".env", c.env_file);
    Result<AppStoreConnectKeyEnv> env = app_store_connect_key_env(project_.path());
    ASSERT_FALSE(env.ok()) << c.env_file;
    EXPECT_EQ(env.error(), c.error);
    // Signing a token reports the same error, unchanged.
    EXPECT_EQ(token().error(), c.error);
  }
}

TEST_F(AppStoreConnectToken, NeitherIdSetNamesTheKeyIdOnly) {
  // The settings are checked in the order key id, issuer, file path, and only the first gap is
  // reported.
  EXPECT_EQ(app_store_connect_key_env(project_.path()).error(), "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env");
}

TEST_F(AppStoreConnectToken, AKeyFileThatCannotBeUsed) {
  // A lone E9 byte is not valid UTF-8, so this file exists but can't be read as text.
  project_.write("latin1.p8", "caf\xE9");
  project_.write("notakey.p8", "hello");
  struct Case {
    std::string path;
    std::string error;
  };
  // The messages repeat the path as the setting gives it, with "~" left as it is.
  const Case cases[] = {
      {"~/AuthKey_X.p8", "Cannot read .p8 key at ~/AuthKey_X.p8: No such file or directory"},
      {(project_ / "latin1.p8").string(),
       "Cannot read .p8 key at " + (project_ / "latin1.p8").string() + ": stream did not contain valid UTF-8"},
      {(project_ / "notakey.p8").string(), "JWT error: Invalid .p8 key: no EC private key in PEM form"},
  };
  for (const Case& c : cases) {
    // These settings are in fastlane/.env, which is read as well as the project's own .env.
    project_.write("fastlane/.env", "APP_STORE_CONNECT_API_KEY_KEY_ID=K1\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=I1\n"
                                    "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + c.path + "\n");
    EXPECT_EQ(token().error(), c.error);
  }
}

TEST_F(AppStoreConnectToken, HeaderAndClaimsInOrderWithAVerifiableSignature) {
  test::TestKey key = test::make_test_key(true);
  auto key_path = project_.write("AuthKey_ABC123.p8", key.private_pem);
  project_.write(".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=ABC123\n"
                         "APP_STORE_CONNECT_API_KEY_ISSUER_ID=69a6de7e-1111-47e3-e053-5b8c7c11a4d1\n"
                         "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + key_path.string() + "\n");
  // The fixed clock makes the claims predictable: exp is iat plus 1140 seconds, which is 19
  // minutes and stays under the 20 that App Store Connect allows.
  ScopedClock clock(1767225600);
  Result<std::string> got = token();
  ASSERT_TRUE(got.ok()) << got.error();
  test::TokenParts parts = test::split_token(*got);
  EXPECT_EQ(parts.header, R"({"typ":"JWT","alg":"ES256","kid":"ABC123"})");
  EXPECT_EQ(parts.claims,
            R"({"iss":"69a6de7e-1111-47e3-e053-5b8c7c11a4d1","iat":1767225600,"exp":1767226740,"aud":"appstoreconnect-v1"})");
  // ECDSA signatures normally differ from run to run, so the signature is verified with the public
  // key instead of being compared as text.
  EXPECT_TRUE(test::signature_verifies(parts, key.public_pem, true));
}

TEST_F(AppStoreConnectToken, AClockBeforeTheEpochFails) {
  test::TestKey key = test::make_test_key(true);
  // The time is passed in directly and the key is valid, so only the negative time can cause the
  // failure.
  Result<std::string> got = sign_app_store_connect_jwt_at("K", "I", key.private_pem, -5);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "system clock is set before 1970-01-01");
}

}  // namespace
}  // namespace mq
