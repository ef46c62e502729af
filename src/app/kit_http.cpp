/*
 * Translates a kit request into the program's HTTP request and the reply back. The coroutine wraps
 * the blocking exchange, so the caller's thread is free while it runs.
 */
#include "src/app/kit_http.h"

#include <algorithm>

#include "platform/http_transfer.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace mq {

std::optional<kit::KitResponse> perform_kit_request(const kit::KitRequest& request) {
  platform::HttpRequest sent;
  // Methods other than Post are sent as GET.
  sent.method = request.method == kit::Method::Post ? "POST" : "GET";
  sent.url = request.url;
  sent.headers = request.headers;
  if (request.body) sent.headers.emplace_back("Content-Type", "application/json");
  sent.body = request.body;
  sent.user_agent = request.user_agent;
  // A zero or negative timeout is raised to 1 ms, so the client is handed a positive limit.
  sent.timeout = std::max(std::chrono::milliseconds(1), request.timeout);
  const platform::HttpReply reply = platform::HttpClient().send(sent);
  if (!reply.answered()) return std::nullopt;
  kit::KitResponse response;
  response.status = static_cast<std::uint16_t>(reply.status);
  response.body = reply.text();
  return response;
}

ui::Task<std::optional<kit::KitResponse>> http_request_for_kit(kit::KitRequest request) {
  // The closure owns the request, which must outlive this call's argument while the pool works on
  // it.
  auto perform = [request = std::move(request)] { return perform_kit_request(request); };
  co_return co_await ui::run_blocking(std::move(perform));
}

}  // namespace mq
