/*
 * Finds or creates a screenshot set, empties it, uploads files into it and reads back how the
 * store is processing them. The set id from the first step feeds the clearing and the upload, and
 * the id the upload returns is what the delivery check asks about. The functions share no state:
 * what one learns reaches the next only through the caller. Requests run one after another, each
 * awaited before the next is built, and parameters are taken by value so that they live in the
 * coroutine across its suspensions.
 */
#include "src/app_store_connect/screenshots.h"

#include <limits>
#include <optional>
#include <utility>

#include "src/app_store_connect/client.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/stores/store_request.h"

namespace mq {
namespace {

// A request whose reply is read as JSON whatever its status.
ui::Task<Result<StoreJson>> reply_json(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  // The status is dropped here, so a refusal with a JSON body comes back as a value. Callers tell
  // success by looking for the member they need, and quote the reply when it is absent.
  co_return decode_json_body(reply);
}

// Expects the single-object form of "data", as a create request answers. A reply without it, such
// as an error document, gives nothing, which callers treat as the refusal.
std::optional<std::string> data_id(const StoreJson& reply) {
  const StoreJson* data = member(reply, "data");
  return data ? json_string_at(*data, "id") : std::nullopt;
}

// A non-negative integer member, or nothing.
std::optional<std::uint64_t> count_at(const StoreJson& object, std::string_view key) {
  const StoreJson* value = member(object, key);
  if (!value) return std::nullopt;
  // The unsigned read comes first because a value above the signed maximum would turn negative in
  // the signed one. So 7 gives 7, while -1, 1.5 or the string "7" gives nothing and the caller's
  // default applies.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

ui::Task<Result<std::string>> find_or_create_screenshot_set(AppStoreConnectTokens tokens, std::string localization_id,
                                                            std::string display_code) {
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest list_request,
                         app_store_connect_request(tokens, "GET",
                                                   "/v1/appStoreVersionLocalizations/" + localization_id +
                                                       "/appScreenshotSets?fields[appScreenshotSets]="
                                                       "screenshotDisplayType&limit=40"));
  auto listing = reply_json(std::move(list_request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson sets, co_await std::move(listing));
  if (const StoreJson* data = member(sets, "data"); data && data->is_array()) {
    for (const StoreJson& set : *data) {
      const StoreJson* attributes = member(set, "attributes");
      // A set without a display type compares unequal to any code, so it is passed over like a set
      // of another type.
      if (!attributes || json_string_at(*attributes, "screenshotDisplayType") != display_code) continue;
      // The first match that has an id wins; a match without one does not end the search.
      if (auto id = json_string_at(set, "id")) co_return std::move(*id);
    }
  }

  // The relationship is what ties the new set to its localization, as the path of the create
  // request does not name it.
  StoreJson body = {
      {"data",
       {{"type", "appScreenshotSets"},
        {"attributes", {{"screenshotDisplayType", display_code}}},
        {"relationships",
         {{"appStoreVersionLocalization",
           {{"data", {{"type", "appStoreVersionLocalizations"}, {"id", localization_id}}}}}}}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest create_request,
                         app_store_connect_request(tokens, "POST", "/v1/appScreenshotSets", body));
  auto creating = reply_json(std::move(create_request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson created, co_await std::move(creating));
  if (auto id = data_id(created)) co_return std::move(*id);
  co_return make_error("Failed to create screenshot set: " + compact_json(created));
}

ui::Task<Status> clear_screenshot_set(AppStoreConnectTokens tokens, std::string set_id) {
  MQ_CO_ASSIGN_OR_RETURN(
      StoreRequest request,
      app_store_connect_request(
          tokens, "GET", "/v1/appScreenshotSets/" + set_id + "/appScreenshots?fields[appScreenshots]=fileName&limit=50"));
  auto listing = reply_json(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson shots, co_await std::move(listing));
  if (const StoreJson* data = member(shots, "data"); data && data->is_array()) {
    for (const StoreJson& shot : *data) {
      // Only the id is used; an entry without one cannot be addressed and is skipped.
      std::optional<std::string> id = json_string_at(shot, "id");
      if (!id) continue;
      MQ_CO_ASSIGN_OR_RETURN(StoreRequest deletion,
                             app_store_connect_request(tokens, "DELETE", "/v1/appScreenshots/" + *id));
      auto deleting = fetch_store_reply(std::move(deletion));
      // The deletion is awaited even though its outcome is dropped: each request has ended before
      // the next starts, and one that fails does not keep the remaining screenshots from being
      // tried.
      Result<StoreReply> ignored = co_await std::move(deleting);
      (void)ignored;
    }
  }
  co_return Status();
}

ui::Task<Result<std::string>> upload_screenshot_file(AppStoreConnectTokens tokens, std::string set_id,
                                                     std::filesystem::path file) {
  // The whole file is held in memory because the store decides the chunk bounds later, and each
  // chunk is cut from these bytes.
  Result<std::string> bytes = read_file_or_error(file, kImageFileCap);
  if (!bytes) co_return make_error("Read file: " + bytes.error());
  std::string name = file.filename().string();
  // The name travels inside JSON, which must be UTF-8, so an unusable one is replaced. It is only
  // a label: the bytes sent stay the same.
  if (name.empty() || !is_valid_utf8(name)) name = "screenshot.png";
  // This one size is both announced in the reservation and used to check the chunks, so the two
  // cannot disagree.
  const std::uint64_t size = bytes->size();

  StoreJson reservation = {
      {"data",
       {{"type", "appScreenshots"},
        {"attributes", {{"fileName", name}, {"fileSize", size}}},
        {"relationships", {{"appScreenshotSet", {{"data", {{"type", "appScreenshotSets"}, {"id", set_id}}}}}}}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest reserve_request,
                         app_store_connect_request(tokens, "POST", "/v1/appScreenshots", reservation));
  auto reserving = reply_json(std::move(reserve_request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reserved, co_await std::move(reserving));
  std::optional<std::string> screenshot_id = data_id(reserved);
  if (!screenshot_id) co_return make_error("No screenshot ID in reserve response: " + compact_json(reserved));
  const StoreJson* data = member(reserved, "data");
  // "data" can be dereferenced without a test: the id found above was read from inside it.
  const StoreJson* attributes = member(*data, "attributes");
  const StoreJson* operations = attributes ? member(*attributes, "uploadOperations") : nullptr;
  if (!operations || !operations->is_array()) co_return make_error("No uploadOperations in reserve response");

  // The chunks of one file go out on one client, which keeps its connection.
  const StoreClient chunk_client;
  for (const StoreJson& operation : *operations) {
    std::optional<std::string> url = json_string_at(operation, "url");
    if (!url) co_return make_error("Upload operation missing url");
    // An operation that names neither offset nor length means the whole file. With only an offset
    // the length is still the full size, so in a 100-byte file an offset of 60 reaches 160 and is
    // refused below.
    std::uint64_t offset = count_at(operation, "offset").value_or(0);
    std::uint64_t length = count_at(operation, "length").value_or(size);
    // The first test keeps the sum from wrapping. With offset 10 and a length of 2^64 - 5, the sum
    // would wrap to 5 and pass the second test; here the length exceeds the maximum minus 10, so
    // it is refused.
    if (length > std::numeric_limits<std::uint64_t>::max() - offset || offset + length > size) {
      co_return make_error("Chunk out of range: offset=" + std::to_string(offset) +
                           " length=" + std::to_string(length) + " file_size=" + std::to_string(size));
    }
    // The upload goes to an address App Store Connect handed out, with the
    // method and headers it named there, and without the API token.
    StoreRequest chunk;
    chunk.method = json_string_at(operation, "method").value_or("PUT");
    chunk.url = *url;
    if (const StoreJson* headers = member(operation, "requestHeaders"); headers && headers->is_array()) {
      for (const StoreJson& header : *headers) {
        auto header_name = json_string_at(header, "name");
        auto header_value = json_string_at(header, "value");
        // A header lacking its name or its value is left out rather than sent half filled.
        if (header_name && header_value) chunk.headers.emplace_back(*header_name, *header_value);
      }
    }
    // Copies the slice, leaving the file's bytes whole for the operations that follow. The range
    // check above must come first, since substr throws when the offset lies past the end and
    // silently shortens a length that is too long.
    chunk.body = bytes->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    auto sending = fetch_store_reply(chunk_client, std::move(chunk));
    Result<StoreReply> sent = co_await std::move(sending);
    if (!sent) co_return make_error("Upload PUT failed: " + sent.error());
    // A fetch succeeds whatever the HTTP status, so the status needs its own check. Leaving at a
    // failed chunk also means the commit below is never sent for a file that arrived only in part.
    if (!is_success(sent->status)) co_return make_error("Upload PUT returned HTTP " + http_status_text(sent->status));
  }

  // Must follow the last chunk: it declares the upload finished, and the delivery state is worth
  // reading only after it.
  StoreJson commit = {
      {"data", {{"type", "appScreenshots"}, {"id", *screenshot_id}, {"attributes", {{"uploaded", true}}}}},
  };
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest commit_request,
                         app_store_connect_request(tokens, "PATCH", "/v1/appScreenshots/" + *screenshot_id, commit));
  auto committing = fetch_store_reply(std::move(commit_request));
  Result<StoreReply> committed = co_await std::move(committing);
  if (!committed) co_return make_error("Commit PATCH failed: " + committed.error());
  // The raw body is quoted, not parsed, so a refusal that is not JSON still reaches the error
  // text.
  if (!is_success(committed->status)) co_return make_error("Commit failed: " + committed->body);
  co_return std::move(*screenshot_id);
}

ui::Task<Result<ScreenshotDelivery>> read_screenshot_delivery(AppStoreConnectTokens tokens, std::string screenshot_id) {
  MQ_CO_ASSIGN_OR_RETURN(StoreRequest request,
                         app_store_connect_request(tokens, "GET",
                                                   "/v1/appScreenshots/" + screenshot_id +
                                                       "?fields[appScreenshots]=assetDeliveryState"));
  // Unlike the requests that go through reply_json, a refused status is an error here, so an error
  // document is not mistaken for a screenshot without a state.
  auto reading = send_store_request(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(reading));
  ScreenshotDelivery delivery;
  const StoreJson* data = member(reply, "data");
  const StoreJson* attributes = data ? member(*data, "attributes") : nullptr;
  const StoreJson* state = attributes ? member(*attributes, "assetDeliveryState") : nullptr;
  // A reply without a delivery state is no failure: both strings stay empty, and the caller can
  // ask again.
  if (!state) co_return delivery;
  delivery.state = json_string_at(*state, "state").value_or("");
  if (const StoreJson* errors = member(*state, "errors"); errors && errors->is_array()) {
    for (const StoreJson& error : *errors) {
      std::optional<std::string> text = json_string_at(error, "description");
      // The description is preferred and the code stands in for it. Errors with description "A",
      // with only code "B", and with neither give "A; B".
      if (!text) text = json_string_at(error, "code");
      if (!text) continue;
      if (!delivery.errors.empty()) delivery.errors += "; ";
      delivery.errors += *text;
    }
  }
  co_return delivery;
}

}  // namespace mq
