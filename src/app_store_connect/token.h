// The App Store Connect API token: a short-lived ES256 JSON Web Token made from
// the developer account's ".p8" key that the project's settings name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "ui/task.h"

namespace mq {

// The three key settings of a project.
struct AppStoreConnectKeyEnv {
  std::string key_id;
  std::string issuer_id;
  std::string key_path;  // used as written: no "~" expansion
};

// The key settings from the project's .env files (else the process environment);
// the first one missing gives "Missing {setting} in .env".
Result<AppStoreConnectKeyEnv> app_store_connect_key_env(const std::filesystem::path& project_folder);

// Signs a token at the current time (valid 19 minutes) with the key id as "kid"
// and the issuer id as "iss".
Result<std::string> sign_app_store_connect_jwt(std::string_view key_id, std::string_view issuer_id,
                                               std::string_view key_text);

// The same at a given Unix time.
Result<std::string> sign_app_store_connect_jwt_at(std::string_view key_id, std::string_view issuer_id,
                                                  std::string_view key_text, std::int64_t now);

// The key settings with the text of the key file, read once by a job that signs
// several tokens. Never logged: the text is the private key.
struct AppStoreConnectKey {
  AppStoreConnectKeyEnv env;
  std::string key_text;
};

// Reads the settings and the key file (on the blocking pool).
ui::Task<Result<AppStoreConnectKey>> read_app_store_connect_key(std::filesystem::path project_folder);

// Signs a token at the current time with a key read before.
Result<std::string> sign_app_store_connect_token(const AppStoreConnectKey& key);

// Reads the settings and the key file (on the blocking pool) and signs a token.
ui::Task<Result<std::string>> app_store_connect_token(std::filesystem::path project_folder);

// The age at which a held token (valid 19 minutes) is signed anew.
inline constexpr std::chrono::minutes kTokenRenewAge{15};

// Where every App Store Connect request of a job takes its token: signed from
// the key read once at the start, and signed anew before a request once the
// held one is kTokenRenewAge old, so that no request of a long job (a poll, a
// listing on a slow line) carries an expired token. Copies share the token.
class AppStoreConnectTokens {
 public:
  explicit AppStoreConnectTokens(AppStoreConnectKey key);
  // One token given by the caller, sent as it is and never renewed.
  AppStoreConnectTokens(std::string fixed_token);  // NOLINT: a plain token converts
  AppStoreConnectTokens(const char* fixed_token) : AppStoreConnectTokens(std::string(fixed_token)) {}  // NOLINT

  // The token for a request sent now.
  Result<std::string> current() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Reads the settings and the key file (on the blocking pool) into a token
// source, and signs its first token so that a bad key fails here.
ui::Task<Result<AppStoreConnectTokens>> app_store_connect_tokens(std::filesystem::path project_folder);

}  // namespace mq
