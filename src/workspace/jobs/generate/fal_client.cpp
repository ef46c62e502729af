/*
 * Builds the prompt and JSON body for one device frame, posts them and reduces the reply to the
 * address of its first picture; a separate call then fetches the bytes behind that address. Each
 * coroutine moves its arguments and a copy of the endpoint into a lambda for the blocking pool, so
 * a transfer under way does not see later endpoint changes. Both blocking functions use the same
 * transfer helper and then turn its outcome into their own error texts. The endpoint slot is the
 * state that calls share, and a mutex guards it.
 */
#include "src/workspace/jobs/generate/fal_client.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <utility>

#include "platform/http_transfer.h"
#include "src/core/json.h"
#include "src/workspace/stores/store_request.h"
#include "ui/async.h"

namespace mq {

namespace {

std::mutex& endpoint_mutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference, so a caller must hold `endpoint_mutex` for as long as it uses it.
FalEndpoint& endpoint_slot() {
  static FalEndpoint endpoint;
  return endpoint;
}

// Whole seconds are shown as such: 300000 ms gives "300 s", while 1500 ms stays "1500 ms".
std::string stall_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("no data received for {} s", limit.count() / 1000);
  return fmt::format("no data received for {} ms", limit.count());
}

// One transfer on a fresh client, with the endpoint's connection and stall limits;
// `post_body` makes it a POST. Blocking.
platform::HttpReply perform(const std::string& url,
                            std::vector<std::pair<std::string, std::string>> headers,
                            const std::string* post_body, const FalEndpoint& endpoint) {
  platform::HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  // A null `post_body` leaves the request's default method in place; an empty string would still
  // make a POST.
  if (post_body) {
    request.method = "POST";
    request.body = *post_body;
  }
  request.connect_timeout = endpoint.connect_limit;
  request.stall_limit = endpoint.stall_limit;
  platform::HttpReply reply = platform::HttpClient().send(request);
  // Only the text is replaced. The outcome stays as the client set it, so callers still pick their
  // branch, and their prefix, by how far the transfer got.
  if (reply.stalled) reply.failure = stall_text(endpoint.stall_limit);
  return reply;
}

// A failure that came before a reply and is a whole sentence of its own.
bool whole_sentence(const platform::HttpReply& reply) {
  return reply.outcome == platform::HttpOutcome::Unreached ||
         reply.outcome == platform::HttpOutcome::NoClient;
}

// The blocking body of frame_request.
Result<std::string> request_frame(const std::string& key, const FalRequest& request,
                                  const FalEndpoint& endpoint) {
  // Joined without a separator, so `base_url` must not end in a slash.
  const std::string url = endpoint.base_url + "/fal-ai/flux/dev";
  const std::string body = fal_request_body(request);
  const platform::HttpReply reply =
      perform(url, {{"Authorization", "Key " + key}, {"Content-Type", "application/json"}}, &body,
              endpoint);
  using platform::HttpOutcome;
  switch (reply.outcome) {
    case HttpOutcome::BadUrl:
      return make_error("HTTP request failed: the service address must use https");
    case HttpOutcome::BadHeader:
      // The key's value is never part of a text: it is a secret.
      return make_error("HTTP request failed: the API key is not a valid header value");
    // Both outcomes come with a status line, so the status checks below decide what they mean.
    case HttpOutcome::Answered:
    case HttpOutcome::BodyBroke:
      break;
    default:
      if (whole_sentence(reply)) return make_error(reply.failure);
      return make_error(fmt::format("HTTP request failed: {}", reply.failure));
  }
  // A reply whose status line came but whose body broke off counts as unreadable.
  const bool broke = reply.outcome == HttpOutcome::BodyBroke;
  if (broke && reply.status >= 200 && reply.status <= 299) {
    return make_error(fmt::format("Failed to parse response: {}", reply.failure));
  }
  if (reply.status < 200 || reply.status > 299) {
    // On an error status the code matters more than the broken transfer, so the status is still
    // reported, but the partial body is dropped and nothing follows the colon.
    const std::string text = broke ? std::string() : reply.text();
    return make_error(fmt::format("API returned {}: {}", http_status_text(reply.status), text));
  }
  auto parsed = parse_fal_response(reply.body);
  if (!parsed) return make_error(fmt::format("Failed to parse response: {}", parsed.error()));
  // The parser accepts an empty `images` list, so this check must stay ahead of `front()`.
  if (parsed->images.empty()) return make_error("No images in response");
  return std::move(parsed->images.front().url);
}

// The blocking body of frame_download.
Result<std::string> download_frame(const std::string& url, const FalEndpoint& endpoint) {
  // The address comes from the service's reply: outside input. The client speaks
  // https only (and http to this machine), never "file://" and the like.
  platform::HttpReply reply = perform(url, {}, nullptr, endpoint);
  using platform::HttpOutcome;
  switch (reply.outcome) {
    case HttpOutcome::Answered:
      return std::move(reply.body);
    case HttpOutcome::BadUrl:
      return make_error("Download failed: the picture's address must use https");
    // Unlike in `request_frame`, a broken body is an error here whatever the status, since part of
    // a picture is of no use.
    case HttpOutcome::BodyBroke:
      return make_error(fmt::format("Read bytes failed: {}", reply.failure));
    default:
      if (whole_sentence(reply)) return make_error(reply.failure);
      return make_error(fmt::format("Download failed: {}", reply.failure));
  }
}

}  // namespace

FalEndpoint fal_endpoint() {
  std::lock_guard lock(endpoint_mutex());
  // The copy is complete before the lock is released, because the return value is built before
  // locals are destroyed.
  return endpoint_slot();
}

// Overrides may nest but must end in reverse order. With A in force, then B, then C, ending B
// first would put A back while C is still alive, and ending C would then bring B back for good.
ScopedFalEndpoint::ScopedFalEndpoint(FalEndpoint endpoint) {
  std::lock_guard lock(endpoint_mutex());
  previous_ = std::exchange(endpoint_slot(), std::move(endpoint));
}

ScopedFalEndpoint::~ScopedFalEndpoint() {
  std::lock_guard lock(endpoint_mutex());
  endpoint_slot() = std::move(previous_);
}

std::string ai_frame_prompt(std::string_view theme, std::string_view device, std::uint32_t number,
                            std::uint32_t count) {
  std::string prompt = "Generate a beautiful app store screenshot presentation frame. Show a ";
  prompt += device;
  prompt +=
      " device in a front-facing view, centered in the image. The device screen area must be filled "
      "with a perfectly uniform solid grey color exactly #808080 with absolutely no texture, gradient, "
      "reflections, or content inside it \u2014 just a flat solid grey rectangle with crisp sharp edges. "
      "The background around the device should be themed in the style of: ";
  prompt += theme;
  prompt +=
      ". Make the background beautiful, decorative, and eye-catching. The device frame/bezel should "
      "look realistic and premium. High quality, photorealistic, app store marketing material.";
  // Each frame is asked for in its own request, so the demand for a common look has to be repeated
  // in every prompt of the set. Number 2 of 3 adds "This is frame 2 of 3 in a set."; a single
  // screen adds nothing.
  if (count >= 2) {
    prompt += fmt::format(
        " This is frame {} of {} in a set. ALL frames MUST share the exact same visual theme: same "
        "background style, same color palette, same decorative elements, same lighting and mood.",
        number, count);
  }
  return prompt;
}

std::string fal_request_body(const FalRequest& request) {
  Json body;
  body["prompt"] = request.prompt;
  body["image_size"] = Json{{"width", request.image_size.width}, {"height", request.image_size.height}};
  body["num_inference_steps"] = request.num_inference_steps;
  // Widening keeps the float's exact value: 3.5 prints as 3.5, but 3.3F would print as about
  // 3.29999995.
  body["guidance_scale"] = static_cast<double>(request.guidance_scale);
  body["num_images"] = request.num_images;
  body["output_format"] = request.output_format;
  // An indent of -1 gives compact output. The `replace` handler turns invalid UTF-8 in the prompt
  // into U+FFFD; the default handler would throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<FalResponse> parse_fal_response(std::string_view body) {
  Json value;
  try {
    value = Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  if (!value.is_object()) return make_error("the reply is not a JSON object");
  const auto images = value.find("images");
  if (images == value.end() || !images->is_array()) return make_error("the reply has no \"images\" list");
  FalResponse response;
  for (const Json& image : *images) {
    const auto url = image.is_object() ? image.find("url") : image.end();
    // One bad entry fails the whole reply, even after a good first one. `is_object` is tested
    // first, so `url` is dereferenced only when it points at a found member.
    if (!image.is_object() || url == image.end() || !url->is_string()) {
      return make_error("an image of the reply has no \"url\" text");
    }
    response.images.push_back(FalImage{url->get<std::string>()});
  }
  return response;
}

ui::Task<Result<std::string>> frame_request(std::string key, FalRequest request) {
  // The lambda owns its key, request and endpoint, so the pool thread never reads the coroutine's
  // parameters or the shared slot.
  auto send = [key = std::move(key), request = std::move(request), endpoint = fal_endpoint()] {
    return request_frame(key, request, endpoint);
  };
  // The lambda and the awaiter are named because g++ 12 mishandles lambda temporaries inside a
  // `co_await`; `frame_download` keeps the same shape.
  auto waiting = ui::run_blocking_result(std::move(send));
  co_return co_await std::move(waiting);
}

ui::Task<Result<std::string>> frame_download(std::string url) {
  auto fetch = [url = std::move(url), endpoint = fal_endpoint()] { return download_frame(url, endpoint); };
  auto waiting = ui::run_blocking_result(std::move(fetch));
  co_return co_await std::move(waiting);
}

}  // namespace mq
