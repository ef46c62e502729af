#include "src/app_store_connect/client.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/log.h"
#include "src/core/text.h"
#include "src/workspace/stores/store_endpoints.h"

namespace mq {
namespace {

constexpr std::array<std::string_view, 8> kOpenVersionStates = {
    "PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED",       "METADATA_REJECTED",
    "WAITING_FOR_REVIEW",     "IN_REVIEW",          "READY_FOR_REVIEW", "INVALID_BINARY",
};

constexpr std::string_view kLogTarget = "app_store_connect";

// A request whose reply must be JSON; the status is the caller's to read.
ui::Task<Result<StoreJson>> get_json(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  co_return decode_json_body(reply);
}

// Unix seconds of an ISO 8601 time as App Store Connect writes it
// ("2024-03-01T09:30:00-08:00", fractions of a second allowed, "Z" for UTC).
std::optional<std::int64_t> iso8601_unix(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
      text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  std::int64_t offset = 0;
  if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
    offset = 0;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && text.size() == at + 6 &&
             text[at + 3] == ':') {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om) return std::nullopt;
    offset = (*oh * 60 + *om) * 60 * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  CivilTime t{{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)},
              static_cast<unsigned>(*hour),
              static_cast<unsigned>(*minute),
              static_cast<unsigned>(*second)};
  return unix_from_civil(t) - offset;
}

// The versions of a reply, newest first by their creation time; versions whose
// time is missing or unreadable keep their reply order after the dated ones.
std::vector<const StoreJson*> versions_newest_first(const StoreJson& data) {
  std::vector<std::pair<std::optional<std::int64_t>, const StoreJson*>> dated;
  for (const StoreJson& version : data) {
    std::optional<std::int64_t> created;
    if (version.is_object()) {
      auto attributes = version.find("attributes");
      if (attributes != version.end()) {
        if (auto text = json_string_at(*attributes, "createdDate")) created = iso8601_unix(*text);
      }
    }
    dated.emplace_back(created, &version);
  }
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    if (a.first && b.first) return *a.first > *b.first;
    return a.first.has_value() && !b.first.has_value();
  });
  std::vector<const StoreJson*> out;
  for (const auto& entry : dated) out.push_back(entry.second);
  return out;
}

}  // namespace

bool is_open_version_state(std::string_view state) {
  return std::find(kOpenVersionStates.begin(), kOpenVersionStates.end(), state) != kOpenVersionStates.end();
}

std::string app_store_connect_url(std::string_view path_and_query) {
  return store_endpoints().app_store_connect + std::string(path_and_query);
}

ui::Task<Result<std::string>> find_app_by_bundle_id(std::string token, std::string bundle_id) {
  std::string url = app_store_connect_url("/v1/apps?filter[bundleId]=" + percent_encode(bundle_id) +
                                          "&fields[apps]=bundleId");
  auto sending = get_json(bearer_request("GET", std::move(url), token));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(sending));
  if (value.is_object()) {
    auto errors = value.find("errors");
    if (errors != value.end() && errors->is_array() && !errors->empty()) {
      const StoreJson& first = errors->front();
      co_return make_error(json_string_at(first, "title").value_or("App Store Connect error") + ": " +
                           json_string_at(first, "detail").value_or(""));
    }
    // The bundle id filter also matches other ids that contain it (an app's
    // extensions, a longer id), so only an exact match counts.
    auto data = value.find("data");
    if (data != value.end() && data->is_array()) {
      for (const StoreJson& app : *data) {
        if (!app.is_object()) continue;
        auto attributes = app.find("attributes");
        if (attributes == app.end() || json_string_at(*attributes, "bundleId") != bundle_id) continue;
        if (auto id = json_string_at(app, "id")) co_return std::move(*id);
      }
    }
  }
  co_return make_error("App with bundle ID '" + bundle_id + "' not found in App Store Connect");
}

ui::Task<Result<std::optional<std::string>>> find_editable_version(std::string token, std::string app_id) {
  // This list takes no sort order: the newest is picked here, by creation time,
  // from one page large enough for every version an app has.
  std::string url = app_store_connect_url(
      "/v1/apps/" + app_id +
      "/appStoreVersions?filter[platform]=IOS&fields[appStoreVersions]=versionString,appStoreState,createdDate"
      "&limit=200");
  auto sending = get_json(bearer_request("GET", std::move(url), token));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(sending));
  if (!value.is_object()) co_return std::optional<std::string>();
  auto data = value.find("data");
  if (data == value.end() || !data->is_array() || data->empty()) co_return std::optional<std::string>();
  const std::vector<const StoreJson*> versions = versions_newest_first(*data);
  for (const StoreJson* entry : versions) {
    const StoreJson& version = *entry;
    if (!version.is_object()) continue;
    auto attributes = version.find("attributes");
    if (attributes == version.end()) continue;
    std::optional<std::string> state = json_string_at(*attributes, "appStoreState");
    if (!state || !is_open_version_state(*state)) continue;
    if (auto id = json_string_at(version, "id")) co_return std::optional<std::string>(std::move(*id));
  }
  co_return json_string_at(*versions.front(), "id");
}

ui::Task<Result<std::string>> find_or_create_ios_version(std::string token, std::string app_id,
                                                         std::string version) {
  {
    auto finding = find_editable_version(token, app_id);
    MQ_CO_ASSIGN_OR_RETURN(std::optional<std::string> found, co_await std::move(finding));
    if (found) co_return std::move(*found);
  }
  std::string version_string = version.empty() ? std::string("1.0") : version;
  log_event(LogLevel::Info, kLogTarget, "No iOS version found; creating v" + version_string + " via ASC API");

  StoreJson body = {
      {"data",
       {{"type", "appStoreVersions"},
        {"attributes", {{"platform", "IOS"}, {"versionString", version_string}}},
        {"relationships", {{"app", {{"data", {{"type", "apps"}, {"id", app_id}}}}}}}}},
  };
  auto posting = get_json(bearer_request("POST", app_store_connect_url("/v1/appStoreVersions"), token, body));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(posting));
  if (value.is_object()) {
    auto data = value.find("data");
    if (data != value.end()) {
      if (auto id = json_string_at(*data, "id")) co_return std::move(*id);
    }
  }

  std::vector<std::string> codes;
  if (value.is_object()) {
    auto errors = value.find("errors");
    if (errors != value.end()) codes = error_codes(*errors);
  }
  bool exists = std::any_of(codes.begin(), codes.end(), [](const std::string& code) {
    return code.find("DUPLICATE") != std::string::npos || code.find("INVALID") != std::string::npos;
  });
  if (exists) {
    log_event(LogLevel::Warn, kLogTarget, "POST said version exists; retrying GET with no filters");
    auto finding = find_editable_version(token, app_id);
    MQ_CO_ASSIGN_OR_RETURN(std::optional<std::string> found, co_await std::move(finding));
    if (found) co_return std::move(*found);
  }
  co_return make_error("Failed to find or create version: " + compact_json(value));
}

std::vector<std::string> error_codes(const StoreJson& errors) {
  std::vector<std::string> codes;
  if (!errors.is_array()) return codes;
  for (const StoreJson& entry : errors) {
    if (auto code = json_string_at(entry, "code")) codes.push_back(std::move(*code));
  }
  return codes;
}

ui::Task<Result<StoreJson>> list_app_store_versions(std::string token, std::string app_id) {
  std::string url = app_store_connect_url("/v1/apps/" + app_id +
                                          "/appStoreVersions?fields[appStoreVersions]=versionString,appStoreState"
                                          "&limit=5");
  auto sending = send_store_request(bearer_request("GET", std::move(url), token));
  co_return co_await std::move(sending);
}

ui::Task<Status> update_version_localization(std::string token, std::string localization_id,
                                             StoreJson attributes) {
  StoreJson body = {
      {"data",
       {{"type", "appStoreVersionLocalizations"}, {"id", localization_id}, {"attributes", std::move(attributes)}}},
  };
  std::string url = app_store_connect_url("/v1/appStoreVersionLocalizations/" + localization_id);
  auto sending = send_store_request(bearer_request("PATCH", std::move(url), token, std::move(body)));
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

StoreJson localization_attributes(const StoreText& text, std::string_view support_url, bool include_whats_new) {
  StoreJson attributes = StoreJson::object();
  insert_trimmed(attributes, "description", text.description);
  insert_trimmed(attributes, "keywords", text.keywords);
  insert_trimmed(attributes, "promotionalText", text.promo_text);
  insert_trimmed(attributes, "supportUrl", support_url);
  if (include_whats_new) insert_trimmed(attributes, "whatsNew", text.whats_new);
  return attributes;
}

void insert_trimmed(StoreJson& object, std::string_view key, std::string_view text) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  object[std::string(key)] = std::string(trimmed);
}

}  // namespace mq
