/*
 * Builds App Store Connect requests, awaits their replies and reads ids, states and errors out of
 * the JSON. Requests are made by app_store_connect_request() and then go through get_json(), which
 * makes no status check, or through send_store_request(), whose failure is handed on. Version
 * lists are sorted here by newest_first(). find_or_create_ios_version() ties the parts together:
 * it lists the versions, lets choose_ios_version() decide without any network access, and only
 * then renames, creates or refuses. No state is kept between calls.
 */
#include "src/app_store_connect/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/log.h"
#include "src/core/text.h"
#include "src/workspace/stores/store_endpoints.h"

namespace mq {
namespace {

// The states in which a version can still be prepared.
constexpr std::array<std::string_view, 5> kOpenVersionStates = {
    "PREPARE_FOR_SUBMISSION", "DEVELOPER_REJECTED", "REJECTED", "METADATA_REJECTED", "INVALID_BINARY",
};
// The states of a version App Review holds: nothing can be prepared meanwhile.
constexpr std::array<std::string_view, 2> kInReviewStates = {"WAITING_FOR_REVIEW", "IN_REVIEW"};
constexpr std::string_view kLiveState = "READY_FOR_SALE";

constexpr std::string_view kLogTarget = "app_store_connect";

// A request whose reply must be JSON; the status is the caller's to read.
ui::Task<Result<StoreJson>> get_json(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // No status check comes before this, so a caller has to look into the value itself, as
  // find_app_by_bundle_id() does with "errors".
  co_return decode_json_body(reply);
}

// Unix seconds of an ISO 8601 time as App Store Connect writes it
// ("2024-03-01T09:30:00-08:00", fractions of a second allowed, "Z" for UTC).
std::optional<std::int64_t> iso8601_unix(std::string_view text) {
  // Reads n decimal digits at a fixed column. The length is checked first, so a field past the end
  // of a short text gives nothing instead of reading outside it.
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
  // The length test stands before the separator tests and requires a character after the seconds:
  // "2024-03-01T09:30:00" has 19 characters and is refused for its missing zone, which also makes
  // text[19] below a valid read.
  if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
      text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    // Fractions are skipped, not rounded. Two versions created within the same second therefore
    // compare as equal and keep their reply order.
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  std::int64_t offset = 0;
  // The zone must end the text, here as in the next branch, where "+hh:mm" takes exactly six
  // characters; anything trailing makes the time unreadable.
  if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
    offset = 0;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && text.size() == at + 6 &&
             text[at + 3] == ':') {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om) return std::nullopt;
    // The sign belongs to the local time, so the offset is subtracted at the end: "-08:00" gives
    // -28800, and 09:30 local becomes 17:30 UTC.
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

// The entries of a version list newest first by their creation time; entries
// whose time is missing or unreadable keep their reply order after the dated ones.
std::vector<const StoreJson*> newest_first(const StoreJson& data) {
  // The pointers refer to elements of the caller's JSON, which must outlive the returned list and
  // stay unchanged while it is used. Anything but an array gives an empty list.
  std::vector<std::pair<std::optional<std::int64_t>, const StoreJson*>> dated;
  if (data.is_array()) {
    for (const StoreJson& entry : data) {
      const StoreJson* attributes = member(entry, "attributes");
      std::optional<std::string> text = attributes ? json_string_at(*attributes, "createdDate") : std::nullopt;
      dated.emplace_back(text ? iso8601_unix(*text) : std::nullopt, &entry);
    }
  }
  // Two undated entries compare as equal, so the stable sort is what keeps them in reply order; a
  // plain sort could shuffle them.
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
  // The match is exact, so an empty or unknown state counts as not open.
  return std::find(kOpenVersionStates.begin(), kOpenVersionStates.end(), state) != kOpenVersionStates.end();
}

std::string app_store_connect_url(std::string_view path_and_query) {
  return store_endpoints().app_store_connect + std::string(path_and_query);
}

Result<StoreRequest> app_store_connect_request(const AppStoreConnectTokens& tokens, std::string method,
                                               std::string_view path_and_query, std::optional<StoreJson> body) {
  // The token is asked for with each request rather than kept by the caller. When none can be had,
  // that failure is returned and no request is built.
  MQ_ASSIGN_OR_RETURN(std::string token, tokens.current());
  return bearer_request(std::move(method), app_store_connect_url(path_and_query), token, std::move(body));
}

ui::Task<Result<std::string>> find_app_by_bundle_id(AppStoreConnectTokens tokens, std::string bundle_id) {
  // The bundle id is escaped because a character such as "&" in it would otherwise end the filter
  // and start another query parameter.
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET", "/v1/apps?filter[bundleId]=" + percent_encode(bundle_id) +
                                                   "&fields[apps]=bundleId"));
  auto sending = get_json(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(sending));
  if (value.is_object()) {
    auto errors = value.find("errors");
    if (errors != value.end() && errors->is_array() && !errors->empty()) {
      // Only the first error is reported. A missing title is replaced by a general one, and a
      // missing detail leaves nothing after the colon.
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
        // A missing bundleId is an empty optional, which is unequal to any string, so such an
        // entry is skipped as well.
        if (attributes == app.end() || json_string_at(*attributes, "bundleId") != bundle_id) continue;
        // A matching entry without an id does not end the search; the loop goes on to the next
        // one.
        if (auto id = json_string_at(app, "id")) co_return std::move(*id);
      }
    }
  }
  co_return make_error("App with bundle ID '" + bundle_id + "' not found in App Store Connect");
}

std::vector<AppStoreVersion> ios_versions_newest_first(const StoreJson& data) {
  std::vector<AppStoreVersion> out;
  for (const StoreJson* entry : newest_first(data)) {
    std::optional<std::string> id = json_string_at(*entry, "id");
    if (!id) continue;
    // A missing text becomes an empty string. An empty state matches none of the states
    // choose_ios_version() looks for, so such a version is neither edited nor a cause for refusal.
    AppStoreVersion version{std::move(*id), "", ""};
    if (const StoreJson* attributes = member(*entry, "attributes")) {
      version.version_string = json_string_at(*attributes, "versionString").value_or("");
      version.state = json_string_at(*attributes, "appStoreState").value_or("");
    }
    out.push_back(std::move(version));
  }
  return out;
}

ui::Task<Result<std::vector<AppStoreVersion>>> list_ios_versions(AppStoreConnectTokens tokens, std::string app_id) {
  // This list takes no sort order: the newest is picked here, by creation time,
  // from one page large enough for every version an app has.
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET",
                                "/v1/apps/" + app_id +
                                    "/appStoreVersions?filter[platform]=IOS&fields[appStoreVersions]=versionString,"
                                    "appStoreState,createdDate&limit=200"));
  auto sending = get_json(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(sending));
  const StoreJson* data = member(value, "data");
  co_return ios_versions_newest_first(data ? *data : StoreJson());
}

// The three passes set the precedence, each over the whole list: any open version wins over one in
// review, even a newer one. With 2.0 in IN_REVIEW and 1.9 in REJECTED, 1.9 is chosen for editing.
// Merging the loops would let the list order decide instead.
VersionChoice choose_ios_version(const std::vector<AppStoreVersion>& newest_first, std::string_view version) {
  auto in = [](const auto& states, std::string_view state) {
    return std::find(states.begin(), states.end(), state) != states.end();
  };
  for (const AppStoreVersion& v : newest_first) {
    if (is_open_version_state(v.state)) return {v, ""};
  }
  for (const AppStoreVersion& v : newest_first) {
    if (in(kInReviewStates, v.state)) return {std::nullopt, fmt::format("{} is already in review", v.version_string)};
  }
  for (const AppStoreVersion& v : newest_first) {
    // A live version stands in the way only when its string is the project's. With 1.2 live and
    // 1.3 asked for, the loop finds nothing and a new version is created.
    if (v.state == kLiveState && v.version_string == version) {
      return {std::nullopt,
              fmt::format("{} is already live in the App Store — raise the version in the Version step first", version)};
    }
  }
  // Both members empty is the signal to create a version.
  return {};
}

ui::Task<Result<IosVersion>> find_or_create_ios_version(AppStoreConnectTokens tokens, std::string app_id,
                                                        std::string version) {
  // The default is settled once, so that the choice, the renaming and the creation below all work
  // with the same string.
  const std::string version_string = version.empty() ? std::string("1.0") : version;
  auto listing = list_ios_versions(tokens, app_id);
  // Awaited without the macro so that the failure can be given its prefix.
  Result<std::vector<AppStoreVersion>> versions = co_await std::move(listing);
  if (!versions) co_return make_error("Version lookup failed: " + versions.error());
  VersionChoice choice = choose_ios_version(*versions, version_string);
  // This must come before the requests below, so that a refusal leaves the store unchanged.
  if (!choice.refusal.empty()) co_return make_error(choice.refusal);

  if (choice.edit) {
    // renamed_from stays empty until the renaming has succeeded. A version whose own string is
    // missing from the reply is returned without one.
    IosVersion found{choice.edit->id, std::nullopt};
    // A version prepared under another string (an earlier run's, a rejected
    // one's) takes the project's, so the release goes out as that version.
    if (!choice.edit->version_string.empty() && choice.edit->version_string != version_string) {
      StoreJson body = {{"data",
                         {{"type", "appStoreVersions"},
                          {"id", found.id},
                          {"attributes", {{"versionString", version_string}}}}}};
      MQ_CO_ASSIGN_OR_RETURN(StoreRequest request,
                             app_store_connect_request(tokens, "PATCH", "/v1/appStoreVersions/" + found.id, body));
      auto renaming = send_store_request(std::move(request));
      Result<StoreJson> renamed = co_await std::move(renaming);
      if (!renamed) {
        co_return make_error(fmt::format("Could not change version {} to {}: {}", choice.edit->version_string,
                                         version_string, renamed.error()));
      }
      // Taken from the listing, which still holds the string from before the PATCH; the caller
      // learns from it that a version was renamed.
      found.renamed_from = choice.edit->version_string;
    }
    co_return found;
  }

  log_event(LogLevel::Info, kLogTarget, "No editable iOS version found; creating v" + version_string + " via ASC API");
  // The path names no app, unlike that of the listing, so the relationships entry is what ties the
  // new version to its app.
  StoreJson body = {
      {"data",
       {{"type", "appStoreVersions"},
        {"attributes", {{"platform", "IOS"}, {"versionString", version_string}}},
        {"relationships", {{"app", {{"data", {{"type", "apps"}, {"id", app_id}}}}}}}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, app_store_connect_request(tokens, "POST", "/v1/appStoreVersions", body));
  auto posting = get_json(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(const StoreJson value, co_await std::move(posting));
  if (const StoreJson* data = member(value, "data")) {
    // Only an id proves that the version exists. Without one the whole reply goes into the failure
    // text below, as that is where the store's reason would be.
    if (auto id = json_string_at(*data, "id")) co_return IosVersion{std::move(*id), std::nullopt};
  }
  co_return make_error("Failed to find or create version: " + compact_json(value));
}

std::vector<std::string> error_codes(const StoreJson& errors) {
  std::vector<std::string> codes;
  if (!errors.is_array()) return codes;
  for (const StoreJson& entry : errors) {
    // Entries without a code are passed over, so the result can be shorter than the list and its
    // positions need not match.
    if (auto code = json_string_at(entry, "code")) codes.push_back(std::move(*code));
  }
  return codes;
}

ui::Task<Result<StoreJson>> list_app_store_versions(AppStoreConnectTokens tokens, std::string app_id) {
  // There is no platform filter here, unlike in list_ios_versions(), so versions for other
  // platforms count among the five.
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "GET",
                                "/v1/apps/" + app_id +
                                    "/appStoreVersions?fields[appStoreVersions]=versionString,appStoreState,"
                                    "createdDate&limit=200"));
  auto sending = send_store_request(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(sending));
  const StoreJson* data = member(reply, "data");
  // A reply without a list is handed back as it came, so the caller can still see what the store
  // said.
  if (!data || !data->is_array()) co_return reply;
  const std::vector<const StoreJson*> order = newest_first(*data);
  StoreJson newest = StoreJson::array();
  // The entries are copied, as the order only points into the reply. With three versions all three
  // are taken, with eight the first five.
  for (std::size_t i = 0; i < order.size() && i < 5; ++i) newest.push_back(*order[i]);
  // A new object is built, so other top-level members of the reply are dropped.
  co_return StoreJson{{"data", std::move(newest)}};
}

ui::Task<Status> update_version_localization(AppStoreConnectTokens tokens, std::string localization_id,
                                             StoreJson attributes) {
  // Only the attributes present in the object are sent; a text that localization_attributes() left
  // out is not mentioned in the request.
  StoreJson body = {
      {"data",
       {{"type", "appStoreVersionLocalizations"}, {"id", localization_id}, {"attributes", std::move(attributes)}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(tokens, "PATCH", "/v1/appStoreVersionLocalizations/" + localization_id, std::move(body)));
  auto sending = send_store_request(std::move(request));
  // The reply's content is not needed: a failure is passed on, a success ends in an empty status.
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

StoreJson localization_attributes(const StoreText& text, std::string_view support_url, bool include_whats_new) {
  // Starting from an object matters when every text is empty: the result is then {} and not null.
  StoreJson attributes = StoreJson::object();
  insert_trimmed(attributes, "description", text.description);
  insert_trimmed(attributes, "keywords", text.keywords);
  insert_trimmed(attributes, "promotionalText", text.promo_text);
  insert_trimmed(attributes, "supportUrl", support_url);
  // Left to the caller, since the text alone does not tell whether the field may be sent for this
  // version.
  if (include_whats_new) insert_trimmed(attributes, "whatsNew", text.whats_new);
  return attributes;
}

void insert_trimmed(StoreJson& object, std::string_view key, std::string_view text) {
  std::string_view trimmed = trim(text);
  // An existing value under the key is left as it is when the new text is blank, and overwritten
  // otherwise.
  if (trimmed.empty()) return;
  object[std::string(key)] = std::string(trimmed);
}

}  // namespace mq
