// The App Store Connect operations that several publishing jobs share: the app
// by its bundle identifier, the iOS version to edit (found or created), and the
// update of one version localization. Every request is made with a client of
// its own and a token of the job's token source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/app_store_connect/token.h"
#include "src/project/project_state.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// The version states in which a version's texts, screenshots and build can
// still change.
bool is_open_version_state(std::string_view state);

// The full URL of an API path ("/v1/...") on the App Store Connect host in force.
std::string app_store_connect_url(std::string_view path_and_query);

// A request to an API path with the token source's token of this moment.
Result<StoreRequest> app_store_connect_request(const AppStoreConnectTokens& tokens, std::string method,
                                               std::string_view path_and_query,
                                               std::optional<StoreJson> body = std::nullopt);

// The id of the app whose bundle identifier is exactly this one.
ui::Task<Result<std::string>> find_app_by_bundle_id(AppStoreConnectTokens tokens, std::string bundle_id);

struct AppStoreVersion {
  std::string id;
  std::string version_string;  // empty when the reply has none
  std::string state;
  friend bool operator==(const AppStoreVersion&, const AppStoreVersion&) = default;
};

// The app's iOS versions, newest first by creation time (versions without a
// readable time after the dated ones, in reply order), from one list of up to
// 200: the reply's own order is not promised. Entries without an id are left out.
ui::Task<Result<std::vector<AppStoreVersion>>> list_ios_versions(AppStoreConnectTokens tokens, std::string app_id);

// The versions of a list reply's "data", newest first as list_ios_versions gives them.
std::vector<AppStoreVersion> ios_versions_newest_first(const StoreJson& data);

// What the listing and App Review do for the project's version string, given
// the app's versions newest first: edit the newest open version (renaming it
// when its string differs), or create the version when none is open; refused
// (the text) while a version is in review, or when the project's version is the
// live one.
struct VersionChoice {
  std::optional<AppStoreVersion> edit;  // none: create the version
  std::string refusal;                  // not empty: neither
};
VersionChoice choose_ios_version(const std::vector<AppStoreVersion>& newest_first, std::string_view version);

// The version the project's version is prepared in, with the string it had
// before when it was renamed to the project's.
struct IosVersion {
  std::string id;
  std::optional<std::string> renamed_from;
};

// choose_ios_version applied: the version found (its string updated when it
// differs), or created as `version` ("1.0" when empty); a refusal before any
// write is the failure, as its text stands.
ui::Task<Result<IosVersion>> find_or_create_ios_version(AppStoreConnectTokens tokens, std::string app_id,
                                                        std::string version);

// The "code" texts of the entries of a reply's "errors" list, in order.
std::vector<std::string> error_codes(const StoreJson& errors);

// The app's five newest versions (by creation time, from one list of up to 200)
// as a list reply: {"data": [...]}, newest first.
ui::Task<Result<StoreJson>> list_app_store_versions(AppStoreConnectTokens tokens, std::string app_id);

// Sets the attributes of one version localization.
ui::Task<Status> update_version_localization(AppStoreConnectTokens tokens, std::string localization_id,
                                             StoreJson attributes);

// The localization attributes of a store text: description, keywords,
// promotionalText, supportUrl and (when asked) whatsNew, trimmed, empty ones left out.
StoreJson localization_attributes(const StoreText& text, std::string_view support_url, bool include_whats_new);

// Stores the trimmed text under the key, unless nothing is left.
void insert_trimmed(StoreJson& object, std::string_view key, std::string_view text);

}  // namespace mq
