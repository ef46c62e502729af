/*
 * Turns a project's key settings into signed API tokens and keeps one ready for a job's requests.
 * Settings lead to the key file's text, that text to a signature, and each stage adds its own
 * prefix to an error on the way up. Callers wanting a single token get it directly; longer jobs
 * hold a token source whose copies share one mutex-guarded state.
 */
#include "src/app_store_connect/token.h"

#include <mutex>
#include <optional>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/json.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/stores/held_token.h"
#include "src/workspace/stores/jwt.h"
#include "ui/async.h"

namespace mq {
namespace {

// App Store Connect refuses a token that lives 20 minutes or more once its clock
// runs a little ahead of ours, so it lives one minute less.
constexpr std::int64_t kTokenLifetimeSeconds = 19 * 60;
constexpr std::string_view kAudience = "appstoreconnect-v1";

}  // namespace

Result<AppStoreConnectKeyEnv> app_store_connect_key_env(const std::filesystem::path& project_folder) {
  EnvMap env = project_env(project_folder);
  AppStoreConnectKeyEnv out;
  struct Setting {
    std::string_view name;
    std::string* value;
  };
  // The order decides which setting is reported when several are missing: the key id, then the
  // issuer id, then the path.
  for (const Setting& s : {Setting{"APP_STORE_CONNECT_API_KEY_KEY_ID", &out.key_id},
                           Setting{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", &out.issuer_id},
                           Setting{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", &out.key_path}}) {
    std::optional<std::string> value = env_value(env, s.name);
    if (!value) return make_error("Missing " + std::string(s.name) + " in .env");
    *s.value = std::move(*value);
  }
  return out;
}

Result<std::string> sign_app_store_connect_jwt_at(std::string_view key_id, std::string_view issuer_id,
                                                  std::string_view key_text, std::int64_t now) {
  // A negative time would wrap to a huge unsigned "iat", so it is refused before the cast.
  if (now < 0) return make_error("system clock is set before 1970-01-01");
  auto iat = static_cast<std::uint64_t>(now);
  Json claims = Json::object();
  claims["iss"] = std::string(issuer_id);
  claims["iat"] = iat;
  // With the time at 1000, "exp" is 1000 + 1140 = 2140.
  claims["exp"] = iat + kTokenLifetimeSeconds;
  claims["aud"] = std::string(kAudience);
  Json header = Json::object();
  header["typ"] = "JWT";
  header["alg"] = "ES256";
  header["kid"] = std::string(key_id);

  // The key text is parsed at each signing, so malformed text passes the reading step and shows up
  // only here.
  Result<JwtKey> key = load_jwt_key(key_text, JwtAlgorithm::Es256);
  if (!key) return make_error("Invalid .p8 key: " + key.error());
  Result<std::string> token = sign_jwt(dump_compact(header), dump_compact(claims), *key);
  if (!token) return make_error("JWT encode error: " + token.error());
  return token;
}

Result<std::string> sign_app_store_connect_jwt(std::string_view key_id, std::string_view issuer_id,
                                               std::string_view key_text) {
  return sign_app_store_connect_jwt_at(key_id, issuer_id, key_text, now_unix());
}

ui::Task<Result<AppStoreConnectKey>> read_app_store_connect_key(std::filesystem::path project_folder) {
  MQ_CO_ASSIGN_OR_RETURN(AppStoreConnectKeyEnv env, app_store_connect_key_env(project_folder));
  // The job takes its own copy of the path, because env is still needed for the error text and the
  // result once the read is done.
  auto read = [path = env.key_path] { return read_key_file_text(path); };
  auto reading = ui::run_blocking(std::move(read));
  Result<std::string> text = co_await std::move(reading);
  if (!text) co_return make_error("Cannot read .p8 key at " + env.key_path + ": " + text.error());
  co_return AppStoreConnectKey{std::move(env), std::move(*text)};
}

Result<std::string> sign_app_store_connect_token(const AppStoreConnectKey& key) {
  Result<std::string> token = sign_app_store_connect_jwt(key.env.key_id, key.env.issuer_id, key.key_text);
  if (!token) return make_error("JWT error: " + token.error());
  return token;
}

ui::Task<Result<std::string>> app_store_connect_token(std::filesystem::path project_folder) {
  auto reading = read_app_store_connect_key(std::move(project_folder));
  MQ_CO_ASSIGN_OR_RETURN(const AppStoreConnectKey key, co_await std::move(reading));
  co_return sign_app_store_connect_token(key);
}

// Defined here, so the header needs only the declaration; the shared pointer remembers how to
// destroy it. The key is set at construction and not changed afterwards, while the held token is
// replaced under the mutex.
struct AppStoreConnectTokens::State {
  std::optional<AppStoreConnectKey> key;  // none: the token is fixed
  std::mutex mutex;
  HeldToken held;
};

AppStoreConnectTokens::AppStoreConnectTokens(AppStoreConnectKey key) : state_(std::make_shared<State>()) {
  state_->key = std::move(key);
}

AppStoreConnectTokens::AppStoreConnectTokens(std::string fixed_token) : state_(std::make_shared<State>()) {
  state_->held.hold(std::move(fixed_token));
}

Result<std::string> AppStoreConnectTokens::current() const {
  // The lock also covers signing, so callers arriving together at a token due for renewal wait for
  // one signature and then share it.
  std::lock_guard lock(state_->mutex);
  // The test for a missing key comes first, so a fixed token is returned whatever its age. With a
  // key, a token aged 14 minutes is reused; one aged 16 is replaced while 3 of its 19 minutes
  // remain.
  if (!state_->key || state_->held.younger_than(kTokenRenewAge)) return state_->held.text();
  // A failed signing returns before the hold, so the previous token stays in place and the next
  // call tries again.
  MQ_ASSIGN_OR_RETURN(std::string token, sign_app_store_connect_token(*state_->key));
  state_->held.hold(token);
  return token;
}

ui::Task<Result<AppStoreConnectTokens>> app_store_connect_tokens(std::filesystem::path project_folder) {
  auto reading = read_app_store_connect_key(std::move(project_folder));
  MQ_CO_ASSIGN_OR_RETURN(AppStoreConnectKey key, co_await std::move(reading));
  AppStoreConnectTokens tokens(std::move(key));
  // Only the failure matters here; the token itself stays in the shared state, where the returned
  // copy finds it for the first request.
  MQ_CO_TRY(tokens.current());
  co_return tokens;
}

}  // namespace mq
