#include "src/workspace/jobs/generate/fal_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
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

FalEndpoint& endpoint_slot() {
  static FalEndpoint endpoint;
  return endpoint;
}

// What one transfer gave: the status (0 when no reply came), the body and its
// content type, or where it failed.
struct Transfer {
  long status = 0;
  std::string body;
  std::string content_type;
  std::optional<std::string> failure;  // curl's text, when the transfer did not finish
  bool body_broke = false;             // the failure came while the reply's body was read
  bool unreached = false;              // no answer came: `failure` is the whole sentence
};

// Failures that end a transfer once a reply is being read; others (a refused
// redirect, too many of them) mean the request never got its answer.
bool breaks_a_body(CURLcode code) {
  return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_WRITE_ERROR ||
         code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_ABORTED_BY_CALLBACK ||
         code == CURLE_OPERATION_TIMEDOUT;
}

// Gives up a transfer that neither received nor sent a byte for `limit`. curl calls
// this about once a second while a transfer waits, and at every chunk.
struct StallWatch {
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
  curl_off_t last_total = -1;
  bool stalled = false;
};

int watch_progress(void* data, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<StallWatch*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != watch->last_total) {
    watch->last_total = dlnow + ulnow;
    watch->last_change = now;
    return 0;
  }
  if (now - watch->last_change < watch->limit) return 0;
  watch->stalled = true;
  return 1;
}

std::string stall_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("no data received for {} s", limit.count() / 1000);
  return fmt::format("no data received for {} ms", limit.count());
}

// One transfer on a fresh handle. `post_body` makes it a POST. Blocking.
Transfer perform(const std::string& url, const std::string& protocols,
                 const std::vector<std::string>& headers, const std::string* post_body,
                 const FalEndpoint& endpoint) {
  Transfer out;
  platform::curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) {
    out.failure = "cannot create an HTTP client";
    return out;
  }
  CURL* h = handle.get();
  struct curl_slist* raw = nullptr;
  for (const std::string& header : headers) raw = curl_slist_append(raw, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(raw, curl_slist_free_all);

  char error_buffer[CURL_ERROR_SIZE] = {0};
  StallWatch watch{endpoint.stall_limit};
  platform::set_transfer_options(h, url, protocols, &out.body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint.connect_limit.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  if (post_body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) out.content_type = content_type;
  if (code != CURLE_OK) {
    out.body_broke = out.status != 0 && breaks_a_body(code);
    if (watch.stalled) {
      out.failure = stall_text(endpoint.stall_limit);
    } else if (!out.body_broke && out.status == 0 && platform::failed_before_answer(code)) {
      out.failure = platform::unreached_text(code, url);
      out.unreached = true;
    } else {
      out.failure = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    }
  }
  return out;
}

// The blocking body of frame_request.
Result<std::string> request_frame(const std::string& key, const FalRequest& request,
                                  const FalEndpoint& endpoint) {
  const std::string url = endpoint.base_url + "/fal-ai/flux/dev";
  const auto protocols = platform::allowed_protocols(url);
  if (!protocols) return make_error("HTTP request failed: the service address must use https");
  const std::string authorization = "Key " + key;
  // The key's value is never part of a text: it is a secret.
  if (!platform::usable_header("Authorization", authorization)) {
    return make_error("HTTP request failed: the API key is not a valid header value");
  }
  const std::string body = fal_request_body(request);
  // curl would otherwise add an "Expect: 100-continue" round trip before large bodies.
  const Transfer reply = perform(url, *protocols,
                                 {"Authorization: " + authorization, "Content-Type: application/json", "Expect:"},
                                 &body, endpoint);
  if (reply.failure) {
    // A reply whose status line came but whose body broke off counts as unreadable.
    if (reply.unreached) return make_error(*reply.failure);
    if (!reply.body_broke) return make_error(fmt::format("HTTP request failed: {}", *reply.failure));
    if (reply.status >= 200 && reply.status <= 299) {
      return make_error(fmt::format("Failed to parse response: {}", *reply.failure));
    }
  }
  if (reply.status < 200 || reply.status > 299) {
    const std::string text = reply.failure ? std::string() : platform::decode_body(reply.body, reply.content_type);
    return make_error(fmt::format("API returned {}: {}", http_status_text(reply.status), text));
  }
  auto parsed = parse_fal_response(reply.body);
  if (!parsed) return make_error(fmt::format("Failed to parse response: {}", parsed.error()));
  if (parsed->images.empty()) return make_error("No images in response");
  return std::move(parsed->images.front().url);
}

// The blocking body of frame_download.
Result<std::string> download_frame(const std::string& url, const FalEndpoint& endpoint) {
  // The address comes from the service's reply: outside input. Without this,
  // libcurl would also read "file://" and the like.
  const auto protocols = platform::allowed_protocols(url);
  if (!protocols) return make_error("Download failed: the picture's address must use https");
  Transfer reply = perform(url, *protocols, {}, nullptr, endpoint);
  if (reply.failure) {
    if (reply.unreached) return make_error(*reply.failure);
    if (!reply.body_broke) return make_error(fmt::format("Download failed: {}", *reply.failure));
    return make_error(fmt::format("Read bytes failed: {}", *reply.failure));
  }
  return std::move(reply.body);
}

}  // namespace

FalEndpoint fal_endpoint() {
  std::lock_guard lock(endpoint_mutex());
  return endpoint_slot();
}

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
  body["guidance_scale"] = static_cast<double>(request.guidance_scale);
  body["num_images"] = request.num_images;
  body["output_format"] = request.output_format;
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
    if (!image.is_object() || url == image.end() || !url->is_string()) {
      return make_error("an image of the reply has no \"url\" text");
    }
    response.images.push_back(FalImage{url->get<std::string>()});
  }
  return response;
}

ui::Task<Result<std::string>> frame_request(std::string key, FalRequest request) {
  auto send = [key = std::move(key), request = std::move(request), endpoint = fal_endpoint()] {
    return request_frame(key, request, endpoint);
  };
  auto waiting = ui::run_blocking_result(std::move(send));
  co_return co_await std::move(waiting);
}

ui::Task<Result<std::string>> frame_download(std::string url) {
  auto fetch = [url = std::move(url), endpoint = fal_endpoint()] { return download_frame(url, endpoint); };
  auto waiting = ui::run_blocking_result(std::move(fetch));
  co_return co_await std::move(waiting);
}

}  // namespace mq
