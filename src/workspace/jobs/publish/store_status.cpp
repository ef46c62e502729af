/*
 * Asks the stores of the project's platform what they hold and turns the replies into rows for
 * display. For each store a coroutine gets a token, fetches the JSON and passes it through two
 * plain functions, the first picking text pairs out of the reply and the second joining each pair
 * into a row. The stores are asked one after the other, and a failure in one does not keep the
 * other from being asked. The plain functions do no requests, so they can be run on any JSON
 * value.
 */
#include "src/workspace/jobs/publish/store_status.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "src/app_store_connect/client.h"
#include "src/app_store_connect/token.h"
#include "src/core/civil_time.h"
#include "src/core/text.h"
#include "src/google_play/client.h"

namespace mq {
namespace {

constexpr std::string_view kAppStore = "App Store";
constexpr std::string_view kGooglePlay = "Google Play";

// Each step needs the value of the one before: the token finds the app, and the app's id lists its
// versions. The macro leaves the coroutine with the error at the first step that fails.
ui::Task<Result<std::vector<StoreStatusRow>>> app_store_rows(std::filesystem::path folder, std::string bundle_id) {
  auto making = app_store_connect_token(folder);
  MQ_CO_ASSIGN_OR_RETURN(std::string token, co_await std::move(making));
  auto finding = find_app_by_bundle_id(token, bundle_id);
  MQ_CO_ASSIGN_OR_RETURN(std::string app_id, co_await std::move(finding));
  auto listing = list_app_store_versions(token, app_id);
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(listing));
  const StoreJson* data = member(reply, "data");
  // A reply without "data" is passed on as a null value, which is not an array and so gives no
  // pairs and the "No versions yet" row.
  auto pairs = app_store_version_texts(data ? *data : StoreJson());
  if (pairs.empty()) co_return std::vector<StoreStatusRow>{{std::string(kAppStore), "No versions yet"}};
  co_return app_store_status_rows(std::move(pairs));
}

ui::Task<Result<std::vector<StoreStatusRow>>> play_rows(std::filesystem::path folder, std::string package) {
  auto authenticating = google_access_token(folder, package);
  MQ_CO_ASSIGN_OR_RETURN(GoogleAccess access, co_await std::move(authenticating));
  auto opening = create_play_edit(access.tokens, access.package_name);
  MQ_CO_ASSIGN_OR_RETURN(std::string edit, co_await std::move(opening));
  auto listing = list_play_tracks(access.tokens, access.package_name, edit);
  // Kept as a Result and not unwrapped by the macro as above, because an early return here would
  // skip the delete and leave the edit open.
  Result<StoreJson> tracks = co_await std::move(listing);
  // The edit was opened only to read; it goes whatever the read gave.
  auto deleting = delete_play_edit(access.tokens, access.package_name, edit);
  // The outcome of the delete is ignored, so tracks that were read are still shown when it fails.
  co_await std::move(deleting);
  // A failed read is reported only now that the edit has been dealt with.
  MQ_CO_TRY(tracks);
  auto pairs = play_release_texts(*tracks);
  if (pairs.empty()) co_return std::vector<StoreStatusRow>{{std::string(kGooglePlay), "No releases on any track yet"}};
  co_return play_status_rows(std::move(pairs));
}

}  // namespace

// Rows and errors are gathered separately, so when one store fails the result is a failed status
// together with the other store's rows. The order of the two blocks sets the order of the rows and
// of the error lines.
ui::Task<StoreStatusResult> refresh_store_status(StoreStatusInputs inputs) {
  StoreStatusResult result;
  std::vector<std::string> errors;
  if (involves_ios(inputs.platform_type)) {
    auto asking = app_store_rows(inputs.project_folder, std::string(trim(inputs.ios_bundle_id)));
    Result<std::vector<StoreStatusRow>> rows = co_await std::move(asking);
    if (rows) {
      result.rows.insert(result.rows.end(), rows->begin(), rows->end());
    } else {
      errors.push_back("App Store: " + rows.error());
    }
  }
  if (involves_android(inputs.platform_type)) {
    auto asking = play_rows(inputs.project_folder, std::string(trim(inputs.android_bundle_id)));
    Result<std::vector<StoreStatusRow>> rows = co_await std::move(asking);
    if (rows) {
      result.rows.insert(result.rows.end(), rows->begin(), rows->end());
    } else {
      errors.push_back("Google Play: " + rows.error());
    }
  }
  if (errors.empty()) {
    std::string now = now_utc_text();
    // Keeps what follows the first space, so a text ending in " 14:32" after its day gives
    // "Updated 14:32". Without a space, find gives npos, adding 1 wraps it to 0, and the whole
    // text is kept.
    result.status = JobStatus::finished("Updated " + now.substr(now.find(' ') + 1));
  } else {
    result.status = JobStatus::failed(fmt::format("{}", fmt::join(errors, "\n")));
  }
  co_return result;
}

std::vector<std::pair<std::string, std::string>> app_store_version_texts(const StoreJson& elements) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!elements.is_array()) return pairs;
  for (const StoreJson& element : elements) {
    const StoreJson* attributes = member(element, "attributes");
    // A named empty value lets the reference below bind without copying the attributes. An element
    // that has none then yields "?" for both texts.
    StoreJson none;
    const StoreJson& a = attributes ? *attributes : none;
    std::string version = json_string_at(a, "versionString").value_or("?");
    std::string state = json_string_at(a, "appStoreState").value_or("?");
    // For example "READY_FOR_SALE" becomes "READY FOR SALE" here and "ready for sale" on the next
    // line.
    std::replace(state.begin(), state.end(), '_', ' ');
    pairs.emplace_back(std::move(version), ascii_lower(state));
  }
  return pairs;
}

std::vector<StoreStatusRow> app_store_status_rows(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<StoreStatusRow> rows;
  for (auto& [version, state] : pairs) rows.push_back({std::string(kAppStore), version + " — " + state});
  return rows;
}

std::vector<std::string> json_string_list(const StoreJson& values) {
  std::vector<std::string> texts;
  if (!values.is_array()) return texts;
  for (const StoreJson& value : values) {
    // Version codes may come as strings or as numbers: the string "42" gives 42 without its
    // quotes, and the number 42 gives the same text.
    texts.push_back(value.is_string() ? value.get<std::string>() : compact_json(value));
  }
  return texts;
}

// Walks tracks, then the releases of each. A reply without a list of tracks gives no pairs, and a
// track without a list of releases is skipped, so it gets no row.
std::vector<std::pair<std::string, std::string>> play_release_texts(const StoreJson& reply) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const StoreJson* tracks = member(reply, "tracks");
  if (!tracks || !tracks->is_array()) return pairs;
  for (const StoreJson& track : *tracks) {
    std::string name = json_string_at(track, "track").value_or("?");
    const StoreJson* releases = member(track, "releases");
    if (!releases || !releases->is_array()) continue;
    for (const StoreJson& release : *releases) {
      const StoreJson* codes = member(release, "versionCodes");
      // A release named 1.2.0 with status completed and codes 41 and 42 gives "1.2.0 · completed ·
      // versionCode 41, 42". Without codes the text ends after "versionCode ".
      std::string text = json_string_at(release, "name").value_or("—") + " · " +
                         json_string_at(release, "status").value_or("?") + " · versionCode " +
                         fmt::format("{}", fmt::join(json_string_list(codes ? *codes : StoreJson()), ", "));
      // The track name is copied, not moved, because the track's later releases need it too.
      pairs.emplace_back(name, std::move(text));
    }
  }
  return pairs;
}

std::vector<StoreStatusRow> play_status_rows(std::vector<std::pair<std::string, std::string>> pairs) {
  std::vector<StoreStatusRow> rows;
  for (auto& [track, release] : pairs) rows.push_back({std::string(kGooglePlay), track + ": " + release});
  return rows;
}

}  // namespace mq
