/*
 * Sends the two requests of a release inside an edit the caller has already opened: the bundle's
 * bytes as a POST to the upload host, and a track's releases as a JSON PUT. Both await
 * play_request for the token first and pass on the error of send_store_request; the upload also
 * hands back the reply.
 */
#include "src/google_play/release.h"

#include <utility>

#include "src/google_play/client.h"

namespace mq {
namespace {

std::string edit_path(std::string_view package, std::string_view edit) {
  return "/androidpublisher/v3/applications/" + std::string(package) + "/edits/" + std::string(edit);
}

}  // namespace

ui::Task<Result<StoreJson>> upload_play_bundle(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                               std::string bytes) {
  auto preparing = play_request(
      tokens, "POST", play_upload_url("/upload" + edit_path(package_name, edit_id) + "/bundles?uploadType=media"));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  // Set after play_request, which got no JSON body here: uploadType=media takes the bundle's bytes
  // alone as the body.
  request.headers.emplace_back("Content-Type", "application/octet-stream");
  request.body = std::move(bytes);
  auto sending = send_store_request(std::move(request));
  co_return co_await std::move(sending);
}

ui::Task<Status> update_play_track(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                   std::string track, StoreJson body) {
  auto preparing =
      play_request(tokens, "PUT", play_api_url(edit_path(package_name, edit_id) + "/tracks/" + track), std::move(body));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  auto sending = send_store_request(std::move(request));
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

}  // namespace mq
