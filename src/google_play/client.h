// The Google Play Developer API client: the OAuth access token obtained with an
// RS256-signed assertion from the project's service-account key, the package
// name the Play calls address, and the edit that each Play job works inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// How long before its end (the exchange's "expires_in") an access token is
// exchanged anew.
inline constexpr std::chrono::minutes kAccessTokenRenewMargin{5};

// Where every Play request of a job takes its access token: the one the
// service account's key was exchanged for, exchanged anew before a request once
// it is within kAccessTokenRenewMargin of its end, so that a long listing never
// sends an expired one. Copies share the token.
class GoogleTokens {
 public:
  // One token given by the caller, sent as it is and never renewed.
  GoogleTokens(std::string fixed_token);  // NOLINT: a plain token converts
  GoogleTokens(const char* fixed_token) : GoogleTokens(std::string(fixed_token)) {}  // NOLINT
  // A token the account's key was just exchanged for, valid `expires_in`.
  GoogleTokens(std::string client_email, std::string private_key, std::string token, std::chrono::seconds expires_in);

  // The token for a request sent now.
  ui::Task<Result<std::string>> current() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct GoogleAccess {
  std::string access_token;  // the first one
  std::string package_name;
  GoogleTokens tokens;  // for every request of the job
};

// The full URL of a path ("/androidpublisher/v3/applications/...") on the Play
// Developer API host in force, and of an upload path ("/upload/...") on its
// upload host.
std::string play_api_url(std::string_view path_and_query);
std::string play_upload_url(std::string_view path_and_query);

// The signed assertion of a service account at Unix time `now` (valid one hour),
// for the token endpoint and scope in force.
Result<std::string> sign_service_account_jwt_at(std::string_view client_email, std::string_view private_key_pem,
                                                std::int64_t now);

// Reads the project's settings and key file and exchanges the key for an access
// token; the package is ANDROID_PACKAGE_NAME, else `fallback_package` when set.
ui::Task<Result<GoogleAccess>> google_access_token(std::filesystem::path project_folder,
                                                   std::string fallback_package);

// Refuses, before anything is sent, an ANDROID_PACKAGE_NAME that only the
// ambient ".env" supplies (none of the project's files) when it differs from the
// project's own Android package, if that is set: a stray file elsewhere on the
// machine must not send a release or a listing to another app.
Status check_ambient_package(const std::filesystem::path& project_folder, std::string_view project_package);

// Opens an edit; gives its id.
ui::Task<Result<std::string>> create_play_edit(GoogleTokens tokens, std::string package_name);

// Commits the edit.
ui::Task<Status> commit_play_edit(GoogleTokens tokens, std::string package_name, std::string edit_id);

// Deletes the edit; whether that worked is not reported.
ui::Task<void> delete_play_edit(GoogleTokens tokens, std::string package_name, std::string edit_id);

// The tracks of the edit with their releases.
ui::Task<Result<StoreJson>> list_play_tracks(GoogleTokens tokens, std::string package_name, std::string edit_id);

// A request to a Play address with the token source's token of this moment.
ui::Task<Result<StoreRequest>> play_request(GoogleTokens tokens, std::string method, std::string url,
                                            std::optional<StoreJson> body = std::nullopt);

// The error text of a refused edit insert: the disabled-API text with its
// activation address, the unknown-package advice, else "HTTP {status}: {message}".
std::string play_edit_error(long status, const StoreJson& reply);

}  // namespace mq
