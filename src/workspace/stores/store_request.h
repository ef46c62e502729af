// The request frame of both store clients: one prepared request sent by an HTTP
// client of its own (on the blocking pool, no timeout and no retry), and the
// reply turned into a JSON value or one error text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_transfer.h"
#include "src/core/result.h"
#include "ui/task.h"

namespace mq {

// Store replies and request bodies: objects keep their keys in ascending order.
using StoreJson = nlohmann::json;

struct StoreRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH or DELETE
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // the bytes sent, when there are any
};

struct StoreReply {
  long status = 0;
  std::string body;  // decoded as the reply's charset says (UTF-8 by default)
};

// A request authorised by "Authorization: Bearer {token}", with a JSON body sent
// compact under "Content-Type: application/json" when one is given.
StoreRequest bearer_request(std::string method, std::string url, std::string_view token,
                            std::optional<StoreJson> body = std::nullopt);

// One HTTP client for several requests in a row, which keeps its connection
// between them (the chunk uploads of one screenshot). Copies share the client;
// one request at a time.
class StoreClient {
 public:
  // As perform_store_request, on this client.
  Result<StoreReply> perform(const StoreRequest& request) const;

 private:
  platform::HttpClient client_;
};

// Sends the request and waits for the whole reply, on the calling thread. Any
// completed exchange is a reply, whatever its status; the error is the client's
// own text (an unusable URL or header, no connection, TLS, a broken reply). Only
// https is spoken, and plain http to this machine.
Result<StoreReply> perform_store_request(const StoreRequest& request);

// The same on the blocking pool.
ui::Task<Result<StoreReply>> fetch_store_reply(StoreRequest request);

// The same on a client of the caller's.
ui::Task<Result<StoreReply>> fetch_store_reply(StoreClient client, StoreRequest request);

// Sends the request; the reply body becomes a JSON value (empty or blank: null;
// not JSON: a JSON string of the body), returned for a 2xx status, otherwise
// store_error_message of the status and that value.
ui::Task<Result<StoreJson>> send_store_request(StoreRequest request);

// The value a reply body stands for in send_store_request.
StoreJson reply_value(std::string_view body);

// The body parsed as JSON, or the client's decode error text.
Result<StoreJson> decode_json_body(const StoreReply& reply);

// "HTTP {status} · {title}: {detail}", "HTTP {status} · {message}" or
// "HTTP {status} · {body as compact JSON}".
std::string store_error_message(long status, const StoreJson& value);

// The status as its number, a space and its standard reason phrase ("404 Not
// Found"), or "<unknown status code>" in place of the phrase.
std::string http_status_text(long status);

// One compact line; text that is not UTF-8 is replaced, never an exception.
std::string compact_json(const StoreJson& value);

// The string at `key` of an object, or nothing.
std::optional<std::string> json_string_at(const StoreJson& value, std::string_view key);

// The member `key` of an object, or null when `value` is no object or lacks it.
const StoreJson* member(const StoreJson& value, std::string_view key);

}  // namespace mq
