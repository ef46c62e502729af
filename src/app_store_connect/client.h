// The App Store Connect operations that several publishing jobs share: the app
// by its bundle identifier, the iOS version to edit (found or created), and the
// update of one version localization. Every request is made with a client of
// its own and the job's token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/project/project_state.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// The version states in which a version can still be edited.
bool is_open_version_state(std::string_view state);

// The full URL of an API path ("/v1/...") on the App Store Connect host in force.
std::string app_store_connect_url(std::string_view path_and_query);

// The id of the app whose bundle identifier is exactly this one.
ui::Task<Result<std::string>> find_app_by_bundle_id(std::string token, std::string bundle_id);

// Of the app's iOS versions, newest first by creation time, the first in an open
// state, else the newest; nothing when the app has none.
ui::Task<Result<std::optional<std::string>>> find_editable_version(std::string token, std::string app_id);

// The version to edit, created as `version` ("1.0" when empty) when there is none.
ui::Task<Result<std::string>> find_or_create_ios_version(std::string token, std::string app_id,
                                                         std::string version);

// The "code" texts of the entries of a reply's "errors" list, in order.
std::vector<std::string> error_codes(const StoreJson& errors);

// Up to five of the app's versions with their version strings and states, in the
// order of the reply.
ui::Task<Result<StoreJson>> list_app_store_versions(std::string token, std::string app_id);

// Sets the attributes of one version localization.
ui::Task<Status> update_version_localization(std::string token, std::string localization_id,
                                             StoreJson attributes);

// The localization attributes of a store text: description, keywords,
// promotionalText, supportUrl and (when asked) whatsNew, trimmed, empty ones left out.
StoreJson localization_attributes(const StoreText& text, std::string_view support_url, bool include_whats_new);

// Stores the trimmed text under the key, unless nothing is left.
void insert_trimmed(StoreJson& object, std::string_view key, std::string_view text);

}  // namespace mq
