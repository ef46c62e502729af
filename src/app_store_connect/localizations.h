// The App Store Connect localization operations of the listing upload: the
// version's localizations (listed, created) and the app's name, which lives on
// the localizations of the app's editable app info, not on the version's.
#pragma once

#include <map>
#include <string>

#include "src/app_store_connect/token.h"
#include "src/core/result.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// Locale → id of the version's localizations (its first 50; a repeated locale
// keeps the later id). A refused request fails with the store's error text.
ui::Task<Result<std::map<std::string, std::string>>> list_version_localizations(AppStoreConnectTokens tokens,
                                                                                std::string version_id);

// Adds a localization with the attributes (which carry "locale"); gives its id,
// or "No localization id in {reply}".
ui::Task<Result<std::string>> create_version_localization(AppStoreConnectTokens tokens, std::string version_id,
                                                          StoreJson attributes);

// The id of the app's app info that can still be edited (the one of the version
// being prepared).
ui::Task<Result<std::string>> find_editable_app_info(AppStoreConnectTokens tokens, std::string app_id);

// Locale → id of the app info's localizations.
ui::Task<Result<std::map<std::string, std::string>>> list_app_info_localizations(AppStoreConnectTokens tokens,
                                                                                 std::string app_info_id);

// Sets the name of one language of the app info: on its localization when there
// is one (`localization_id` not empty), else on a new one for the locale. A
// refusal's text is the reply as compact JSON.
ui::Task<Status> set_app_info_name(AppStoreConnectTokens tokens, std::string app_info_id, std::string localization_id,
                                   std::string locale, std::string name);

}  // namespace mq
