#include "src/app/kit_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/http_transfer.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace mq {

std::optional<kit::KitResponse> perform_kit_request(const kit::KitRequest& request) {
  platform::curl_init_once();
  auto protocols = platform::allowed_protocols(request.url);
  if (!protocols) return std::nullopt;
  for (const auto& [name, value] : request.headers) {
    if (!platform::usable_header(name, value)) return std::nullopt;
  }
  if (request.user_agent.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  CURL* h = curl.get();
  std::string body;
  struct curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  }
  if (request.body) {
    raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
  } else {
    raw_headers = curl_slist_append(raw_headers, "Content-Type:");  // curl's own default for a POST
  }
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, curl_slist_free_all);

  long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  platform::set_transfer_options(h, request.url, *protocols, &body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == kit::Method::Post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string& sent = request.body ? *request.body : std::string();
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, sent.c_str());
  } else if (request.body) {
    // A GET with a body: sent as the request's content, as asked.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body->c_str());
  }
  if (curl_easy_perform(h) != CURLE_OK) return std::nullopt;

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  kit::KitResponse response;
  response.status = static_cast<std::uint16_t>(status);
  response.body = platform::decode_body(body, content_type ? content_type : "");
  return response;
}

ui::Task<std::optional<kit::KitResponse>> http_request_for_kit(kit::KitRequest request) {
  auto perform = [request = std::move(request)] { return perform_kit_request(request); };
  co_return co_await ui::run_blocking(std::move(perform));
}

}  // namespace mq
