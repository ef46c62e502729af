/*
 * Builds the kit's web requests and hands them to the request function in the application record.
 * The variants taking a record do the work, and the two without one pass in the process-wide
 * record. A GET goes through the general request and then reduces the response to its body.
 */
#include "desktop-kit/src/http.h"

namespace kit {

std::string kit_user_agent(const KitApp& app, std::string_view purpose) {
  std::string ua;
  ua.append(app.id).append("/").append(app.version).append(" (").append(purpose).append(")");
  return ua;
}

// The texts are taken by value so that the coroutine owns them while it is suspended; the record
// is only pointed to and must outlive the task.
ui::Task<std::optional<KitResponse>> kit_request_with(const KitApp* app, Method method, std::string url,
                                                      std::string purpose, Headers headers,
                                                      std::optional<std::string> body,
                                                      std::chrono::milliseconds timeout) {
  if (!app || !app->http) co_return std::nullopt;
  KitRequest request;
  request.url = std::move(url);
  request.user_agent = kit_user_agent(*app, purpose);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.timeout = timeout;
  request.method = method;
  co_return co_await app->http(std::move(request));
}

ui::Task<std::optional<std::string>> kit_get_with(const KitApp* app, std::string url, std::string purpose,
                                                  std::chrono::milliseconds timeout) {
  auto response =
      co_await kit_request_with(app, Method::Get, std::move(url), std::move(purpose), {}, std::nullopt, timeout);
  // A 204 passes with whatever body it has, while a 304 or 404 gives nothing, just like a failed
  // exchange.
  if (!response || response->status < 200 || response->status > 299) co_return std::nullopt;
  co_return std::move(response->body);
}

ui::Task<std::optional<KitResponse>> kit_request(Method method, std::string url, std::string purpose,
                                                 Headers headers, std::optional<std::string> body,
                                                 std::chrono::milliseconds timeout) {
  // The record is looked up at the moment of this call, not when the task is awaited.
  return kit_request_with(kit_app(), method, std::move(url), std::move(purpose), std::move(headers),
                          std::move(body), timeout);
}

ui::Task<std::optional<std::string>> kit_get(std::string url, std::string purpose,
                                             std::chrono::milliseconds timeout) {
  return kit_get_with(kit_app(), std::move(url), std::move(purpose), timeout);
}

}  // namespace kit
