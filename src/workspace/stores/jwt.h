// Compact JSON Web Tokens signed with a PEM private key: ES256 (P-256, the
// signature as raw r‖s, 64 bytes) for App Store Connect and RS256 (RSA PKCS#1
// v1.5 with SHA-256) for Google's service accounts.
#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

namespace mq {

enum class JwtAlgorithm { Es256, Rs256 };

// An opaque loaded signing key.
class JwtKey {
 public:
  JwtKey() = default;
  JwtKey(JwtKey&& other) noexcept;
  JwtKey& operator=(JwtKey&& other) noexcept;
  JwtKey(const JwtKey&) = delete;
  JwtKey& operator=(const JwtKey&) = delete;
  ~JwtKey();

 private:
  friend Result<JwtKey> load_jwt_key(std::string_view pem, JwtAlgorithm algorithm);
  friend Result<std::string> sign_jwt(std::string_view header_json, std::string_view claims_json,
                                      const JwtKey& key);
  void* pkey_ = nullptr;  // EVP_PKEY
  JwtAlgorithm algorithm_ = JwtAlgorithm::Es256;
};

// Loads a PEM private key (PKCS#8, or the traditional EC / RSA form) of the kind
// the algorithm needs: a P-256 EC key for ES256, an RSA key for RS256. The error
// says what is wrong without quoting the key.
Result<JwtKey> load_jwt_key(std::string_view pem, JwtAlgorithm algorithm);

// "{header}.{claims}.{signature}", each part base64url; the two JSON texts are
// encoded exactly as given.
Result<std::string> sign_jwt(std::string_view header_json, std::string_view claims_json, const JwtKey& key);

}  // namespace mq

namespace mq {

// A key file's whole text; the error is the system's text for a file that cannot
// be read, or says that it is not UTF-8 text.
Result<std::string> read_key_file_text(const std::string& path);

}  // namespace mq
