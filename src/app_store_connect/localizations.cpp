/*
 * Reads and writes the per-locale records of versions and app infos in App Store Connect. The two
 * list functions send their request through read_list() and reduce the reply with locale_ids() to
 * a map from locale to record id. For the app's name, find_editable_app_info() yields the app info
 * id that list_app_info_localizations() and set_app_info_name() take, and the map tells whether a
 * locale already has a record to update or needs a new one.
 */
#include "src/app_store_connect/localizations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "src/app_store_connect/client.h"

namespace mq {
namespace {

// App info states in which the name can still change.
constexpr std::array<std::string_view, 5> kEditableAppInfoStates = {
    "PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED", "METADATA_REJECTED", "READY_FOR_REVIEW"};

// Locale → id of the elements of a list reply's "data".
std::map<std::string, std::string> locale_ids(const StoreJson& reply) {
  std::map<std::string, std::string> ids;
  const StoreJson* data = member(reply, "data");
  // A reply without a list gives an empty map, the same as a list without entries.
  if (!data || !data->is_array()) return ids;
  for (const StoreJson& element : *data) {
    std::optional<std::string> id = json_string_at(element, "id");
    const StoreJson* attributes = member(element, "attributes");
    std::optional<std::string> locale = attributes ? json_string_at(*attributes, "locale") : std::nullopt;
    // An element counts only with both its id and its locale. If a locale came twice, the later
    // element would win.
    if (id && locale) ids[*locale] = *id;
  }
  return ids;
}

// A list read: a refused request is a failure with the store's error text, a
// body that is not JSON the decoder's.
ui::Task<Result<StoreJson>> read_list(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // The status is checked before decoding, unlike in get_json() of the client. Otherwise a refusal
  // with a JSON body would pass through locale_ids() as an empty map and look like a version
  // without localizations.
  if (reply.status < 200 || reply.status > 299)
    co_return make_error(store_error_message(reply.status, reply_value(reply.body)));
  co_return decode_json_body(reply);
}

}  // namespace

ui::Task<Result<std::map<std::string, std::string>>> list_version_localizations(AppStoreConnectTokens tokens,
                                                                                std::string version_id) {
  // Only the locale is asked for as an attribute; the id stands beside the attributes in each
  // element, so locale_ids() still finds it.
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET",
                                "/v1/appStoreVersions/" + version_id +
                                    "/appStoreVersionLocalizations?fields[appStoreVersionLocalizations]=locale&limit=50"));
  auto reading = read_list(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(reading));
  co_return locale_ids(reply);
}

ui::Task<Result<std::string>> create_version_localization(AppStoreConnectTokens tokens, std::string version_id,
                                                          StoreJson attributes) {
  // The locale has to be among the attributes passed in: localization_attributes() writes none,
  // and nothing is added here.
  StoreJson body = {
      {"data",
       {{"type", "appStoreVersionLocalizations"},
        {"attributes", std::move(attributes)},
        {"relationships", {{"appStoreVersion", {{"data", {{"type", "appStoreVersions"}, {"id", version_id}}}}}}}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request,
                         app_store_connect_request(tokens, "POST", "/v1/appStoreVersionLocalizations", body));
  auto sending = send_store_request(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(sending));
  const StoreJson* data = member(reply, "data");
  if (data) {
    // A success without an id is treated as a failure, because the caller could not address the
    // new record; the reply is put into the error text.
    if (auto id = json_string_at(*data, "id")) co_return std::move(*id);
  }
  co_return make_error("No localization id in " + compact_json(reply));
}

ui::Task<Result<std::string>> find_editable_app_info(AppStoreConnectTokens tokens, std::string app_id) {
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET", "/v1/apps/" + app_id + "/appInfos?fields[appInfos]=state"));
  auto reading = read_list(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(reading));
  if (const StoreJson* data = member(reply, "data"); data && data->is_array()) {
    for (const StoreJson& info : *data) {
      const StoreJson* attributes = member(info, "attributes");
      std::optional<std::string> state = attributes ? json_string_at(*attributes, "state") : std::nullopt;
      // The older attribute name is only a fallback: "state" decides whenever it is there.
      if (!state && attributes) state = json_string_at(*attributes, "appStoreState");
      // This set differs from that of is_open_version_state(): READY_FOR_REVIEW counts here and
      // INVALID_BINARY does not. An info without any state is skipped.
      if (!state || std::find(kEditableAppInfoStates.begin(), kEditableAppInfoStates.end(), *state) ==
                        kEditableAppInfoStates.end()) {
        continue;
      }
      // The first editable info in reply order is taken. With READY_FOR_SALE before
      // PREPARE_FOR_SUBMISSION, the second one's id is returned.
      if (auto id = json_string_at(info, "id")) co_return std::move(*id);
    }
  }
  co_return make_error("No editable app info in App Store Connect");
}

ui::Task<Result<std::map<std::string, std::string>>> list_app_info_localizations(AppStoreConnectTokens tokens,
                                                                                 std::string app_info_id) {
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET",
                                "/v1/appInfos/" + app_info_id +
                                    "/appInfoLocalizations?fields[appInfoLocalizations]=locale&limit=200"));
  auto reading = read_list(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(reading));
  co_return locale_ids(reply);
}

ui::Task<Status> set_app_info_name(AppStoreConnectTokens tokens, std::string app_info_id, std::string localization_id,
                                   std::string locale, std::string name) {
  // A placeholder failure, so that both branches can assign to one variable; each of them replaces
  // it.
  Result<StoreRequest> request = make_error("");
  // An empty localization id means that the locale has no record yet. With an id, the record is
  // updated and neither the locale nor the app info id is used.
  if (!localization_id.empty()) {
    StoreJson body = {
        {"data", {{"type", "appInfoLocalizations"}, {"id", localization_id}, {"attributes", {{"name", name}}}}}};
    request = app_store_connect_request(tokens, "PATCH", "/v1/appInfoLocalizations/" + localization_id,
                                        std::move(body));
  } else {
    // A new record needs what an existing one already has: its locale and the link to its app
    // info.
    StoreJson body = {
        {"data",
         {{"type", "appInfoLocalizations"},
          {"attributes", {{"locale", locale}, {"name", name}}},
          {"relationships", {{"appInfo", {{"data", {{"type", "appInfos"}, {"id", app_info_id}}}}}}}}},
    };
    request = app_store_connect_request(tokens, "POST", "/v1/appInfoLocalizations", std::move(body));
  }
  // Covers both branches, for example when no token could be had.
  if (!request) co_return make_error(request.error());
  auto fetch = fetch_store_reply(std::move(*request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // Returned before any decoding, so a success does not depend on what the body holds.
  if (reply.status >= 200 && reply.status <= 299) co_return Status();
  // On a refusal the whole JSON becomes the error text; a body that cannot be decoded gives the
  // decoder's failure instead.
  MQ_CO_ASSIGN_OR_RETURN(StoreJson value, decode_json_body(reply));
  co_return make_error(compact_json(value));
}

}  // namespace mq
