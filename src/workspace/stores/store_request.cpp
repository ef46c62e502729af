/*
 * Builds store requests, sends them and turns the replies into JSON or one-line error texts. A
 * request goes from bearer_request through fetch_store_reply, which runs the blocking
 * StoreClient::perform away from the awaiting task, to send_store_request, which judges the
 * status. Failures to get an answer come back as errors from perform, whereas an HTTP error status
 * is still a successful StoreReply there. Callers of perform or fetch_store_reply therefore have
 * to check the status themselves.
 */
#include "src/workspace/stores/store_request.h"

#include <algorithm>

#include "platform/http_transfer.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace mq {
namespace {

// The URL as error texts name it: without its query, which for addresses that a
// store hands out (upload targets) can carry a signature.
std::string url_for_errors(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

std::string send_error(const std::string& url, std::string_view reason) {
  return "error sending request for url (" + url_for_errors(url) + "): " + std::string(reason);
}

}  // namespace

StoreRequest bearer_request(std::string method, std::string url, std::string_view token,
                            std::optional<StoreJson> body) {
  StoreRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  // An absent body sends no Content-Type either. A body holding JSON null is still a body and is
  // sent as "null".
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact_json(*body);
  }
  return request;
}

// Uses a new StoreClient for each call; the fetch_store_reply overload that takes a client sends
// through the given one instead.
Result<StoreReply> perform_store_request(const StoreRequest& request) { return StoreClient().perform(request); }

Result<StoreReply> StoreClient::perform(const StoreRequest& request) const {
  platform::HttpRequest sent;
  sent.method = request.method;
  sent.url = request.url;
  sent.headers = request.headers;
  sent.body = request.body;
  const platform::HttpReply reply = client_.send(sent);
  switch (reply.outcome) {
    case platform::HttpOutcome::Answered:
      // The status is passed on unjudged, so a 404 or 500 also returns a value here.
      return StoreReply{reply.status, reply.text()};
    case platform::HttpOutcome::BadUrl:
      return make_error("builder error for url (" + url_for_errors(request.url) +
                        "): unsupported or invalid URL");
    case platform::HttpOutcome::BadMethod:
      return make_error("builder error: unsupported method " + request.method);
    case platform::HttpOutcome::BadHeader:
      return make_error("builder error: invalid header " + reply.failure);
    case platform::HttpOutcome::NoClient:
      return make_error(reply.failure);
    // The remaining outcomes are failures on the way to the server or back, told apart below by
    // whether `unreached` is set.
    default:
      break;
  }
  if (reply.unreached) return make_error(platform::unreached_text(*reply.unreached, request.url));
  return make_error(send_error(request.url, reply.failure));
}

ui::Task<Result<StoreReply>> fetch_store_reply(StoreRequest request) {
  // The closure owns the request, so the blocking call does not depend on the caller's objects
  // while the task is suspended.
  auto perform = [request = std::move(request)] { return perform_store_request(request); };
  auto waiting = ui::run_blocking(std::move(perform));
  co_return co_await std::move(waiting);
}

ui::Task<Result<StoreReply>> fetch_store_reply(StoreClient client, StoreRequest request) {
  // The client moves into the closure as well and so lives until the request is done.
  auto perform = [client = std::move(client), request = std::move(request)] { return client.perform(request); };
  auto waiting = ui::run_blocking(std::move(perform));
  co_return co_await std::move(waiting);
}

ui::Task<Result<StoreJson>> send_store_request(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  // A request that got no answer ends the task here with perform's error text.
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  StoreJson value = reply_value(reply.body);
  // Both ends count: 200 and 299 succeed, 300 is an error. A 204 without a body succeeds with JSON
  // null.
  if (reply.status >= 200 && reply.status <= 299) co_return value;
  co_return make_error(store_error_message(reply.status, value));
}

StoreJson reply_value(std::string_view body) {
  if (trim(body).empty()) return nullptr;
  // The last argument turns exceptions off, so a malformed body yields a discarded value. It is
  // then kept as a JSON string, which lets an HTML error page still appear in the error text.
  StoreJson parsed = StoreJson::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return std::string(body);
  return parsed;
}

// The strict counterpart of reply_value: an empty or malformed body is an error here instead of
// null or a string. The status is not looked at.
Result<StoreJson> decode_json_body(const StoreReply& reply) {
  try {
    return StoreJson::parse(reply.body);
  } catch (const StoreJson::exception& e) {
    return make_error(std::string("error decoding response body: ") + e.what());
  }
}

// Tries the most specific text first: the first entry of "errors", then "message" inside "error",
// then the whole value as JSON. Status 409 with {"errors":[{"title":"Taken","detail":"Name in
// use"}]} gives "HTTP 409 Conflict · Taken: Name in use".
std::string store_error_message(long status, const StoreJson& value) {
  std::string head = "HTTP " + http_status_text(status) + " · ";
  if (value.is_object()) {
    auto errors = value.find("errors");
    // An empty "errors" array falls through to the next form, since front() on it would be
    // undefined.
    if (errors != value.end() && errors->is_array() && !errors->empty()) {
      const StoreJson& first = errors->front();
      std::string title = json_string_at(first, "title").value_or("Error");
      std::string detail = json_string_at(first, "detail").value_or("");
      return head + title + ": " + detail;
    }
    auto error = value.find("error");
    if (error != value.end()) {
      // When "error" is itself a string, as in {"error":"invalid_grant"}, there is no message to
      // find and the whole object is printed below.
      if (auto message = json_string_at(*error, "message")) return head + *message;
    }
  }
  return head + compact_json(value);
}

std::string http_status_text(long status) {
  struct Phrase {
    long code;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  std::string text = std::to_string(status) + " ";
  for (const Phrase& p : kPhrases) {
    if (p.code == status) return text.append(p.text);
  }
  // A code outside the table keeps its number: 599 gives "599 <unknown status code>".
  return text + "<unknown status code>";
}

std::string compact_json(const StoreJson& value) {
  // An indent of -1 keeps the text on one line. The replace handler swaps invalid UTF-8 for U+FFFD
  // where dump would otherwise throw; reply_value can put such raw body bytes into a string.
  return value.dump(-1, ' ', false, StoreJson::error_handler_t::replace);
}

// The pointer refers into `value` and is good only while that lives unchanged. A key that holds
// JSON null gives a non-null pointer, unlike a missing key.
const StoreJson* member(const StoreJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> json_string_at(const StoreJson& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  // A value of another type counts as missing: {"title":5} gives nothing for "title", so callers
  // fall back to their defaults.
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace mq
