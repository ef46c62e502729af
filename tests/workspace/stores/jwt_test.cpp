// Signed tokens checked with OpenSSL against the public halves of keys made here.
#include "src/workspace/stores/jwt.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/workspace/stores/store_test_support.h"

namespace mq {
namespace {

TEST(Jwt, BothAlgorithmsSignWhatThePublicKeyVerifies) {
  for (bool ec : {true, false}) {
    test::TestKey key = test::make_test_key(ec);
    Result<JwtKey> loaded = load_jwt_key(key.private_pem, ec ? JwtAlgorithm::Es256 : JwtAlgorithm::Rs256);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    Result<std::string> token = sign_jwt(R"({"alg":"x"})", R"({"n":1})", *loaded);
    ASSERT_TRUE(token.ok()) << token.error();
    test::TokenParts parts = test::split_token(*token);
    EXPECT_EQ(parts.header, R"({"alg":"x"})");
    EXPECT_EQ(parts.claims, R"({"n":1})");
    EXPECT_EQ(parts.signature.size(), ec ? 64u : 256u);
    EXPECT_TRUE(test::signature_verifies(parts, key.public_pem, ec)) << (ec ? "ES256" : "RS256");
    // Another key's public half does not verify it.
    EXPECT_FALSE(test::signature_verifies(parts, test::make_test_key(ec).public_pem, ec));
  }
}

TEST(Jwt, KeysOfTheWrongKindAreRefusedWithoutQuotingThem) {
  test::TestKey ec = test::make_test_key(true);
  test::TestKey rsa = test::make_test_key(false);
  EVP_PKEY* p384 = EVP_EC_gen("P-384");
  std::string p384_pem = test::pem_of(p384, true);
  EVP_PKEY_free(p384);
  struct Case {
    std::string pem;
    JwtAlgorithm algorithm;
    std::string error;
  };
  const Case cases[] = {
      {"not a key", JwtAlgorithm::Es256, "no EC private key in PEM form"},
      {"", JwtAlgorithm::Rs256, "no RSA private key in PEM form"},
      {ec.public_pem, JwtAlgorithm::Es256, "no EC private key in PEM form"},
      {rsa.private_pem, JwtAlgorithm::Es256, "the PEM key is not an EC private key"},
      {ec.private_pem, JwtAlgorithm::Rs256, "the PEM key is not an RSA private key"},
      {p384_pem, JwtAlgorithm::Es256, "the EC key is not on the P-256 curve"},
  };
  for (const Case& c : cases) {
    Result<JwtKey> got = load_jwt_key(c.pem, c.algorithm);
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(Jwt, KeyFileTextOrTheSystemsReason) {
  test::TempDir dir;
  auto good = dir.write("k.p8", "-----BEGIN PRIVATE KEY-----\n");
  auto latin = dir.write("bad.p8", "caf\xE9");
  EXPECT_EQ(read_key_file_text(good.string()).value(), "-----BEGIN PRIVATE KEY-----\n");
  EXPECT_EQ(read_key_file_text((dir / "missing.p8").string()).error(), "No such file or directory");
  EXPECT_EQ(read_key_file_text(latin.string()).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_key_file_text(dir.path().string()).error(), "Is a directory");
}

}  // namespace
}  // namespace mq
