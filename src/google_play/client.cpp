/*
 * Obtains Google Play access tokens and makes the calls that open, commit, delete and inspect an
 * edit. google_access_token reads the service-account key, signs a JWT with it and exchanges that
 * for an access token; the resulting GoogleTokens keeps token and key and repeats the exchange
 * when the token grows old. play_request asks it for the current token for each request it builds.
 * create_play_edit comes first, because the other edit calls need the id it returns.
 */
#include "src/google_play/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/stores/held_token.h"
#include "src/workspace/stores/jwt.h"
#include "src/workspace/stores/store_endpoints.h"
#include "ui/async.h"

namespace mq {
namespace {

// Used twice: as the span between "iat" and "exp" in the assertion, and as the token lifetime
// assumed when a reply gives none.
constexpr std::int64_t kAssertionLifetimeSeconds = 3600;
constexpr std::string_view kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";

constexpr std::string_view kMissingKeySetting =
    "Missing GOOGLE_PLAY_JSON_KEY env var.\n"
    "Set it to the path of your Google service-account JSON file in fastlane/.env or export it before launching "
    "the app.";
constexpr std::string_view kMissingPackage =
    "Cannot determine Android package name.\n"
    "Set ANDROID_PACKAGE_NAME in fastlane/.env or fill in the Android package in the App step.";
constexpr std::string_view kMissingKeyMembers = "Service-account JSON is missing client_email or private_key.";

std::string edits_path(std::string_view package) {
  return "/androidpublisher/v3/applications/" + std::string(package) + "/edits";
}

// A non-empty string member, or nothing.
std::optional<std::string> filled_string(const StoreJson& object, std::string_view key) {
  std::optional<std::string> value = json_string_at(object, key);
  // Empty counts as missing, so a key file with blank members gets the message about missing ones.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// A token endpoint's "expires_in"; Google's own lifetime (one hour) when absent.
std::chrono::seconds expires_in_of(const StoreJson& reply) {
  const StoreJson* value = member(reply, "expires_in");
  // A negative number or a quoted one such as "3600" is treated like an absent member.
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return std::chrono::seconds(value->get<std::int64_t>());
  }
  return std::chrono::seconds(kAssertionLifetimeSeconds);
}

// The strings are taken by value so that the coroutine's frame owns them across its suspension.
ui::Task<Result<StoreJson>> exchange_for_token(std::string client_email, std::string private_key) {
  std::int64_t now = now_unix();
  // Checked here because sign_service_account_jwt_at turns a negative time into 0 and would sign
  // claims dated 1970.
  if (now < 0) co_return make_error("system clock is set before 1970-01-01");
  MQ_CO_ASSIGN_OR_RETURN(std::string assertion,
                         sign_service_account_jwt_at(client_email, private_key, now));

  StoreRequest request;
  request.method = "POST";
  request.url = store_endpoints().google_token;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // A form body needs both values encoded; the colons of the grant type become "%3A".
  request.body = "grant_type=" + percent_encode(kJwtBearerGrant) + "&assertion=" + percent_encode(assertion);
  // Google answers refusals with a JSON error object too; it is read like a
  // success and found to hold no token.
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  co_return decode_json_body(reply);
}

// The access token of a reply from the token endpoint, or the failure text.
Result<std::string> access_token_of(const Result<StoreJson>& reply) {
  if (!reply) return make_error("Authentication failed: " + reply.error());
  std::optional<std::string> access_token = json_string_at(*reply, "access_token");
  // The reply is quoted because a refusal arrives here too, and its members tell the reason.
  if (!access_token) return make_error("Authentication failed: No access_token in response: " + compact_json(*reply));
  return std::move(*access_token);
}

}  // namespace

// Held through a shared_ptr, so a renewal made through one copy of GoogleTokens serves the other
// copies as well.
struct GoogleTokens::State {
  std::string client_email;  // empty: the token is fixed
  std::string private_key;
  // Age from which `held` is replaced; not consulted for a fixed token.
  std::chrono::seconds renew_after{0};
  HeldToken held;
};

// Leaves client_email empty, which makes current() return this token without ever exchanging.
GoogleTokens::GoogleTokens(std::string fixed_token) : state_(std::make_shared<State>()) {
  state_->held.hold(std::move(fixed_token));
}

GoogleTokens::GoogleTokens(std::string client_email, std::string private_key, std::string token,
                           std::chrono::seconds expires_in)
    : state_(std::make_shared<State>()) {
  state_->client_email = std::move(client_email);
  state_->private_key = std::move(private_key);
  // Renewal is due before the real expiry by the margin. A lifetime shorter than the margin gives
  // 0 rather than a negative age.
  state_->renew_after = std::max(expires_in - std::chrono::seconds(kAccessTokenRenewMargin), std::chrono::seconds(0));
  state_->held.hold(std::move(token));
}

ui::Task<Result<std::string>> GoogleTokens::current() const {
  // Its own reference keeps the State alive during the exchange even if the GoogleTokens object
  // goes away meanwhile.
  std::shared_ptr<State> state = state_;
  if (state->client_email.empty() || state->held.younger_than(state->renew_after)) co_return state->held.text();
  auto exchange = exchange_for_token(state->client_email, state->private_key);
  Result<StoreJson> reply = co_await std::move(exchange);
  // On failure this returns before State is touched, so the old token stays held and the next call
  // tries again.
  MQ_CO_ASSIGN_OR_RETURN(std::string token, access_token_of(reply));
  // Recomputed from the new reply, as its lifetime may differ from the last one.
  state->renew_after =
      std::max(expires_in_of(*reply) - std::chrono::seconds(kAccessTokenRenewMargin), std::chrono::seconds(0));
  state->held.hold(token);
  co_return token;
}

ui::Task<Result<StoreRequest>> play_request(GoogleTokens tokens, std::string method, std::string url,
                                            std::optional<StoreJson> body) {
  auto getting = tokens.current();
  // Fetched anew for each request, so a long series of calls picks up a renewed token midway; a
  // failed renewal ends the request before it is built.
  MQ_CO_ASSIGN_OR_RETURN(std::string token, co_await std::move(getting));
  co_return bearer_request(std::move(method), std::move(url), token, std::move(body));
}

std::string play_api_url(std::string_view path_and_query) {
  return store_endpoints().play_api + std::string(path_and_query);
}

std::string play_upload_url(std::string_view path_and_query) {
  return store_endpoints().play_upload + std::string(path_and_query);
}

// The time is an argument, so equal arguments give equal claims, independent of the clock.
Result<std::string> sign_service_account_jwt_at(std::string_view client_email, std::string_view private_key_pem,
                                                std::int64_t now) {
  StoreEndpoints endpoints = store_endpoints();
  auto iat = static_cast<std::uint64_t>(now < 0 ? 0 : now);
  // Json keeps insertion order, so the claims are signed in the order written here.
  Json claims = Json::object();
  claims["iss"] = std::string(client_email);
  claims["scope"] = endpoints.play_scope;
  // Must be the endpoint the assertion is posted to; exchange_for_token takes its URL from the
  // same setting.
  claims["aud"] = endpoints.google_token;
  claims["iat"] = iat;
  // An "iat" of 1700000000 gives an "exp" of 1700003600.
  claims["exp"] = iat + kAssertionLifetimeSeconds;
  Json header = Json::object();
  header["typ"] = "JWT";
  header["alg"] = "RS256";

  // Loading and signing fail with different prefixes, which tells a bad key from a failed
  // signature.
  Result<JwtKey> key = load_jwt_key(private_key_pem, JwtAlgorithm::Rs256);
  if (!key) return make_error("Invalid private key: " + key.error());
  Result<std::string> token = sign_jwt(dump_compact(header), dump_compact(claims), *key);
  if (!token) return make_error("JWT encode error: " + token.error());
  return token;
}

// Stops when an env file other than the project's own two names a package different from the
// project's, because google_access_token prefers the environment's name to its fallback. The error
// says that nothing was sent, so this check has to run before the first request.
Status check_ambient_package(const std::filesystem::path& project_folder, std::string_view project_package) {
  const std::string own(trim(project_package));
  // Without a package of its own the project has nothing to compare.
  if (own.empty()) return Status();
  std::optional<std::filesystem::path> source = project_env_source(project_folder, "ANDROID_PACKAGE_NAME");
  // A value one of the project's files gives is the user's choice, even when the
  // ambient file is that same file (the program started in the project's folder).
  if (!source || *source == project_folder / ".env" || *source == project_folder / "fastlane" / ".env") {
    return Status();
  }
  // The file's own value: an empty one leaves the package to the process environment.
  const EnvMap env = project_env(project_folder);
  const auto it = env.find("ANDROID_PACKAGE_NAME");
  // With com.example.a in the outside file and com.example.b in the project the check fails; equal
  // names pass.
  if (it == env.end() || it->second.empty() || it->second == own) return Status();
  return make_error(fmt::format(
      "ANDROID_PACKAGE_NAME in {} is {}, but this project's Android package is {}; nothing was sent", source->string(),
      it->second, own));
}

// Settings are checked before the key file is read, and the file before the network is used, so
// each failure is reported at the earliest step.
ui::Task<Result<GoogleAccess>> google_access_token(std::filesystem::path project_folder,
                                                   std::string fallback_package) {
  EnvMap env = project_env(project_folder);
  std::optional<std::string> key_path = env_value(env, "GOOGLE_PLAY_JSON_KEY");
  if (!key_path) co_return make_error(std::string(kMissingKeySetting));
  // The environment's name wins; the fallback counts only when there is none.
  std::optional<std::string> package = env_value(env, "ANDROID_PACKAGE_NAME");
  if (!package) {
    if (fallback_package.empty()) co_return make_error(std::string(kMissingPackage));
    package = fallback_package;
  }

  // The closure owns a copy of the path, as it is handed to run_blocking to keep the file read
  // from holding up the caller's thread.
  auto read = [path = *key_path] { return read_key_file_text(path); };
  auto reading = ui::run_blocking(std::move(read));
  Result<std::string> text = co_await std::move(reading);
  std::string read_failure = "Failed to read service-account JSON at " + *key_path + ": ";
  if (!text) co_return make_error(read_failure + text.error());
  StoreJson key_file;
  // Keeps a copy of the message, since the exception ends with its handler; a non-empty text marks
  // the failure.
  std::string parse_error;
  try {
    key_file = StoreJson::parse(*text);
  } catch (const StoreJson::exception& e) {
    parse_error = e.what();
  }
  if (!parse_error.empty()) co_return make_error(read_failure + parse_error);
  std::optional<std::string> client_email = filled_string(key_file, "client_email");
  std::optional<std::string> private_key = filled_string(key_file, "private_key");
  if (!client_email || !private_key) co_return make_error(std::string(kMissingKeyMembers));

  auto exchange = exchange_for_token(*client_email, *private_key);
  Result<StoreJson> reply = co_await std::move(exchange);
  MQ_CO_ASSIGN_OR_RETURN(std::string access_token, access_token_of(reply));
  // Copies access_token, which the next statement moves away, so the order of the two matters. The
  // lifetime comes from the same reply as the token.
  GoogleTokens tokens(std::move(*client_email), std::move(*private_key), access_token, expires_in_of(*reply));
  co_return GoogleAccess{std::move(access_token), std::move(*package), std::move(tokens)};
}

ui::Task<Result<std::string>> create_play_edit(GoogleTokens tokens, std::string package_name) {
  auto preparing = play_request(tokens, "POST", play_api_url(edits_path(package_name)), StoreJson::object());
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // Decoded before the status is checked, because the error text is drawn from the JSON. A body
  // that cannot be decoded is therefore reported as such, whatever the status.
  MQ_CO_ASSIGN_OR_RETURN(StoreJson value, decode_json_body(reply));
  if (reply.status < 200 || reply.status > 299) co_return make_error(play_edit_error(reply.status, value));
  if (auto id = json_string_at(value, "id")) co_return std::move(*id);
  co_return make_error("No edit id in response: " + compact_json(value));
}

ui::Task<Status> commit_play_edit(GoogleTokens tokens, std::string package_name, std::string edit_id) {
  auto preparing = play_request(tokens, "POST", play_api_url(edits_path(package_name) + "/" + edit_id + ":commit"),
                                StoreJson::object());
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // The status alone decides; the body is not decoded, and a refusal quotes it as received.
  if (reply.status >= 200 && reply.status <= 299) co_return Status();
  co_return make_error("HTTP " + http_status_text(reply.status) + ": " + reply.body);
}

// Best effort: a missing token or a failed request ends quietly, so the caller cannot learn from
// this whether the edit is gone.
ui::Task<void> delete_play_edit(GoogleTokens tokens, std::string package_name, std::string edit_id) {
  auto preparing = play_request(tokens, "DELETE", play_api_url(edits_path(package_name) + "/" + edit_id));
  Result<StoreRequest> request = co_await std::move(preparing);
  if (!request) co_return;
  auto fetch = fetch_store_reply(std::move(*request));
  Result<StoreReply> ignored = co_await std::move(fetch);
  (void)ignored;
}

ui::Task<Result<StoreJson>> list_play_tracks(GoogleTokens tokens, std::string package_name, std::string edit_id) {
  auto preparing = play_request(tokens, "GET", play_api_url(edits_path(package_name) + "/" + edit_id + "/tracks"));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  // The raw status is not examined here; the result of send_store_request is passed on as it is.
  auto sending = send_store_request(std::move(request));
  co_return co_await std::move(sending);
}

// Picks the most helpful text in a fixed order: a disabled API with its activation link, then an
// app unknown to the Play Console, then the plain status and message.
std::string play_edit_error(long status, const StoreJson& reply) {
  const StoreJson* error = nullptr;
  if (reply.is_object()) {
    auto it = reply.find("error");
    // An "error" that is not an object is passed over, and the message becomes "unknown error".
    if (it != reply.end() && it->is_object()) error = &*it;
  }
  if (error) {
    auto details = error->find("details");
    if (details != error->end() && details->is_array()) {
      // The first entry with an activationUrl decides, whatever the status; entries without one
      // are skipped.
      for (const StoreJson& detail : *details) {
        if (!detail.is_object()) continue;
        auto metadata = detail.find("metadata");
        if (metadata == detail.end()) continue;
        if (auto url = json_string_at(*metadata, "activationUrl")) {
          return "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then retry:\n" + *url;
        }
      }
    }
  }
  std::string message = error ? json_string_at(*error, "message").value_or("unknown error") : "unknown error";
  // Both conditions are needed: a 404 with another message, such as one about an edit, gets the
  // general line below.
  if (status == 404 && message.find("Package not found") != std::string::npos) {
    return message +
           "\n\n"
           "The app must exist in Google Play Console before the API can manage it.\n"
           "Go to " + store_endpoints().play_console + " and create the app, then upload\n"
           "at least one APK/AAB manually (even as a draft internal release).\n"
           "After that, this upload will work.";
  }
  return "HTTP " + http_status_text(status) + ": " + message;
}

}  // namespace mq
