#include "src/google_play/client.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/stores/jwt.h"
#include "src/workspace/stores/store_endpoints.h"
#include "ui/async.h"

namespace mq {
namespace {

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
  if (value && value->empty()) return std::nullopt;
  return value;
}

ui::Task<Result<StoreJson>> exchange_for_token(std::string client_email, std::string private_key) {
  std::int64_t now = now_unix();
  if (now < 0) co_return make_error("system clock is set before 1970-01-01");
  MQ_CO_ASSIGN_OR_RETURN(std::string assertion,
                         sign_service_account_jwt_at(client_email, private_key, now));

  StoreRequest request;
  request.method = "POST";
  request.url = store_endpoints().google_token;
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = "grant_type=" + percent_encode(kJwtBearerGrant) + "&assertion=" + percent_encode(assertion);
  // Google answers refusals with a JSON error object too; it is read like a
  // success and found to hold no token.
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  co_return decode_json_body(reply);
}

}  // namespace

std::string play_api_url(std::string_view path_and_query) {
  return store_endpoints().play_api + std::string(path_and_query);
}

std::string play_upload_url(std::string_view path_and_query) {
  return store_endpoints().play_upload + std::string(path_and_query);
}

Result<std::string> sign_service_account_jwt_at(std::string_view client_email, std::string_view private_key_pem,
                                                std::int64_t now) {
  StoreEndpoints endpoints = store_endpoints();
  auto iat = static_cast<std::uint64_t>(now < 0 ? 0 : now);
  Json claims = Json::object();
  claims["iss"] = std::string(client_email);
  claims["scope"] = endpoints.play_scope;
  claims["aud"] = endpoints.google_token;
  claims["iat"] = iat;
  claims["exp"] = iat + kAssertionLifetimeSeconds;
  Json header = Json::object();
  header["typ"] = "JWT";
  header["alg"] = "RS256";

  Result<JwtKey> key = load_jwt_key(private_key_pem, JwtAlgorithm::Rs256);
  if (!key) return make_error("Invalid private key: " + key.error());
  Result<std::string> token = sign_jwt(dump_compact(header), dump_compact(claims), *key);
  if (!token) return make_error("JWT encode error: " + token.error());
  return token;
}

Status check_ambient_package(const std::filesystem::path& project_folder, std::string_view project_package) {
  const std::string own(trim(project_package));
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
  if (it == env.end() || it->second.empty() || it->second == own) return Status();
  return make_error(fmt::format(
      "ANDROID_PACKAGE_NAME in {} is {}, but this project's Android package is {}; nothing was sent", source->string(),
      it->second, own));
}

ui::Task<Result<GoogleAccess>> google_access_token(std::filesystem::path project_folder,
                                                   std::string fallback_package) {
  EnvMap env = project_env(project_folder);
  std::optional<std::string> key_path = env_value(env, "GOOGLE_PLAY_JSON_KEY");
  if (!key_path) co_return make_error(std::string(kMissingKeySetting));
  std::optional<std::string> package = env_value(env, "ANDROID_PACKAGE_NAME");
  if (!package) {
    if (fallback_package.empty()) co_return make_error(std::string(kMissingPackage));
    package = fallback_package;
  }

  auto read = [path = *key_path] { return read_key_file_text(path); };
  auto reading = ui::run_blocking(std::move(read));
  Result<std::string> text = co_await std::move(reading);
  std::string read_failure = "Failed to read service-account JSON at " + *key_path + ": ";
  if (!text) co_return make_error(read_failure + text.error());
  StoreJson key_file;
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

  auto exchange = exchange_for_token(std::move(*client_email), std::move(*private_key));
  Result<StoreJson> reply = co_await std::move(exchange);
  if (!reply) co_return make_error("Authentication failed: " + reply.error());
  std::optional<std::string> access_token = json_string_at(*reply, "access_token");
  if (!access_token) co_return make_error("Authentication failed: No access_token in response: " + compact_json(*reply));
  co_return GoogleAccess{std::move(*access_token), std::move(*package)};
}

ui::Task<Result<std::string>> create_play_edit(std::string access_token, std::string package_name) {
  StoreRequest request = bearer_request("POST", play_api_url(edits_path(package_name)), access_token,
                                        StoreJson::object());
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson value, decode_json_body(reply));
  if (reply.status < 200 || reply.status > 299) co_return make_error(play_edit_error(reply.status, value));
  if (auto id = json_string_at(value, "id")) co_return std::move(*id);
  co_return make_error("No edit id in response: " + compact_json(value));
}

ui::Task<Status> commit_play_edit(std::string access_token, std::string package_name, std::string edit_id) {
  StoreRequest request = bearer_request("POST", play_api_url(edits_path(package_name) + "/" + edit_id + ":commit"),
                                        access_token, StoreJson::object());
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  if (reply.status >= 200 && reply.status <= 299) co_return Status();
  co_return make_error("HTTP " + http_status_text(reply.status) + ": " + reply.body);
}

ui::Task<void> delete_play_edit(std::string access_token, std::string package_name, std::string edit_id) {
  StoreRequest request =
      bearer_request("DELETE", play_api_url(edits_path(package_name) + "/" + edit_id), access_token);
  auto fetch = fetch_store_reply(std::move(request));
  Result<StoreReply> ignored = co_await std::move(fetch);
  (void)ignored;
}

ui::Task<Result<StoreJson>> list_play_tracks(std::string access_token, std::string package_name,
                                             std::string edit_id) {
  StoreRequest request =
      bearer_request("GET", play_api_url(edits_path(package_name) + "/" + edit_id + "/tracks"), access_token);
  auto sending = send_store_request(std::move(request));
  co_return co_await std::move(sending);
}

std::string play_edit_error(long status, const StoreJson& reply) {
  const StoreJson* error = nullptr;
  if (reply.is_object()) {
    auto it = reply.find("error");
    if (it != reply.end() && it->is_object()) error = &*it;
  }
  if (error) {
    auto details = error->find("details");
    if (details != error->end() && details->is_array()) {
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
