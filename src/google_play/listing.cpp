/*
 * Turns one language's texts and images into Play requests on a shared listing path. Each
 * coroutine awaits play_request for a request that carries the token, sends it and reduces the
 * reply to a Status; a failed preparation ends the call before the listing is touched. The text
 * update leaves judging the reply to send_store_request, while the image calls take the reply and
 * test its HTTP status themselves.
 */
#include "src/google_play/listing.h"

#include <utility>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/google_play/client.h"
#include "src/workspace/stores/store_request.h"

namespace mq {
namespace {

// The parts are joined as they are, so they must already be fit for a URL path: edit 7 and
// language de-DE end in "/edits/7/listings/de-DE". No slash closes it; the image calls add one
// before the type.
std::string listing_path(std::string_view package, std::string_view edit, std::string_view language) {
  return "/androidpublisher/v3/applications/" + std::string(package) + "/edits/" + std::string(edit) + "/listings/" +
         std::string(language);
}

}  // namespace

ui::Task<Status> update_play_listing(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                     std::string play_language, std::string title, StoreText text) {
  StoreJson body = {
      {"language", play_language},
      {"title", title},
      {"fullDescription", std::string(trim(text.description))},
      {"shortDescription", std::string(trim(text.short_description))},
  };
  auto preparing =
      play_request(tokens, "PUT", play_api_url(listing_path(package_name, edit_id, play_language)), std::move(body));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  auto sending = send_store_request(std::move(request));
  MQ_CO_TRY(co_await std::move(sending));
  co_return Status();
}

ui::Task<Status> delete_play_images(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                    std::string play_language, std::string image_type) {
  auto preparing = play_request(tokens, "DELETE",
                                play_api_url(listing_path(package_name, edit_id, play_language) + "/" + image_type));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  if ((reply.status >= 200 && reply.status <= 299) || reply.status == 404) co_return Status();
  co_return make_error("Delete images HTTP " + http_status_text(reply.status) + ": " + reply.body);
}

ui::Task<Status> upload_play_image(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                   std::string play_language, std::string image_type, std::filesystem::path file) {
  // Read before the request is prepared, so an unreadable file ends the call with no token asked
  // for and nothing sent.
  Result<std::string> bytes = read_file_or_error(file, kImageFileCap);
  if (!bytes) co_return make_error("Read " + path_text(file) + ": " + bytes.error());
  auto preparing = play_request(tokens, "POST",
                                play_upload_url("/upload" + listing_path(package_name, edit_id, play_language) + "/" +
                                                image_type + "?uploadType=media"));
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request, co_await std::move(preparing));
  // play_request got no JSON body, so type and bytes are set here; uploadType=media means the body
  // is the file alone, without metadata.
  request.headers.emplace_back("Content-Type", "image/png");
  request.body = std::move(*bytes);
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  if (reply.status >= 200 && reply.status <= 299) co_return Status();
  co_return make_error("HTTP " + http_status_text(reply.status) + ": " + reply.body);
}

}  // namespace mq
