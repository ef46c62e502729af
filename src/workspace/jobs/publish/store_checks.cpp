/*
 * Tests whether a project's store keys work by getting a token and then making a request that
 * needs it. Both checks run straight down and stop at the first failed step, whose error text goes
 * into the failed status. The App Store check looks something up, while the Play check opens an
 * edit, since that shows the key may change the package.
 */
#include "src/workspace/jobs/publish/store_checks.h"

#include <utility>

#include "src/app_store_connect/client.h"
#include "src/app_store_connect/token.h"
#include "src/google_play/client.h"
#include "src/workspace/stores/store_request.h"

namespace mq {

ui::Task<JobStatus> check_app_store_connection(std::filesystem::path project_folder, std::string bundle_id) {
  auto making = app_store_connect_token(project_folder);
  Result<std::string> token = co_await std::move(making);
  if (!token) co_return JobStatus::failed(token.error());

  // The id is tested as passed, so the caller must have trimmed it: an id of spaces would go on to
  // the lookup below.
  if (bundle_id.empty()) {
    // A token is signed locally and proves nothing by itself: one small read
    // shows that App Store Connect takes the key.
    auto reading = send_store_request(
        bearer_request("GET", app_store_connect_url("/v1/apps?fields[apps]=bundleId&limit=1"), *token));
    Result<StoreJson> read = co_await std::move(reading);
    if (!read) co_return JobStatus::failed(read.error());
    co_return JobStatus::finished("Authenticated. Set the iOS bundle ID to check the app.");
  }

  auto finding = find_app_by_bundle_id(*token, bundle_id);
  Result<std::string> app = co_await std::move(finding);
  if (!app) co_return JobStatus::failed(app.error());
  co_return JobStatus::finished("Connected · " + bundle_id + " found (app " + *app + ")");
}

ui::Task<JobStatus> check_play_connection(std::filesystem::path project_folder, std::string package) {
  auto authenticating = google_access_token(project_folder, package);
  Result<GoogleAccess> access = co_await std::move(authenticating);
  if (!access) co_return JobStatus::failed(access.error());

  auto opening = create_play_edit(access->access_token, access->package_name);
  Result<std::string> edit = co_await std::move(opening);
  // The token was already granted here, so the message says that signing in worked and the edit is
  // what failed.
  if (!edit) {
    co_return JobStatus::failed("Authenticated, but cannot edit " + access->package_name + ": " + edit.error());
  }
  // The edit only proved access; it is never committed.
  auto deleting = delete_play_edit(access->access_token, access->package_name, *edit);
  // The delete's result is dropped, because the opened edit has already given the answer.
  co_await std::move(deleting);
  co_return JobStatus::finished("Connected · can edit " + access->package_name);
}

}  // namespace mq
