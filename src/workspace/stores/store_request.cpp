#include "src/workspace/stores/store_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/http_transfer.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace mq {
namespace {

bool usable_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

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
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact_json(*body);
  }
  return request;
}

StoreClient::StoreClient() {
  platform::curl_init_once();
  handle_ = std::shared_ptr<void>(curl_easy_init(), [](void* h) {
    if (h) curl_easy_cleanup(static_cast<CURL*>(h));
  });
}

Result<StoreReply> perform_store_request(const StoreRequest& request) { return StoreClient().perform(request); }

Result<StoreReply> StoreClient::perform(const StoreRequest& request) const {
  auto protocols = platform::allowed_protocols(request.url);
  if (!protocols) return make_error("builder error for url (" + url_for_errors(request.url) +
                                     "): unsupported or invalid URL");
  if (!usable_method(request.method)) return make_error("builder error: unsupported method " + request.method);
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // The header's name only: its value may be a secret.
    if (!platform::usable_header(name, value)) return make_error("builder error: invalid header " + name);
    if (ascii_lower(name) == "content-type") has_content_type = true;
  }

  CURL* h = static_cast<CURL*>(handle_.get());
  if (!h) return make_error(send_error(request.url, "cannot create an HTTP client"));
  // Each request starts from no options; the connection stays.
  curl_easy_reset(h);

  struct curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  }
  // curl would add a form content type to a body sent without one, and an
  // "Expect: 100-continue" round trip before large bodies.
  if (!has_content_type) raw_headers = curl_slist_append(raw_headers, "Content-Type:");
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, curl_slist_free_all);

  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  platform::set_transfer_options(h, request.url, *protocols, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
  }

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    if (platform::failed_before_answer(code)) return make_error(platform::unreached_text(code, request.url));
    std::string reason = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code);
    return make_error(send_error(request.url, reason));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  StoreReply reply;
  reply.status = status;
  reply.body = platform::decode_body(body, content_type ? content_type : "");
  return reply;
}

ui::Task<Result<StoreReply>> fetch_store_reply(StoreRequest request) {
  auto perform = [request = std::move(request)] { return perform_store_request(request); };
  auto waiting = ui::run_blocking(std::move(perform));
  co_return co_await std::move(waiting);
}

ui::Task<Result<StoreReply>> fetch_store_reply(StoreClient client, StoreRequest request) {
  auto perform = [client = std::move(client), request = std::move(request)] { return client.perform(request); };
  auto waiting = ui::run_blocking(std::move(perform));
  co_return co_await std::move(waiting);
}

ui::Task<Result<StoreJson>> send_store_request(StoreRequest request) {
  auto fetch = fetch_store_reply(std::move(request));
  MQ_CO_ASSIGN_OR_RETURN(StoreReply reply, co_await std::move(fetch));
  StoreJson value = reply_value(reply.body);
  if (reply.status >= 200 && reply.status <= 299) co_return value;
  co_return make_error(store_error_message(reply.status, value));
}

StoreJson reply_value(std::string_view body) {
  if (trim(body).empty()) return nullptr;
  StoreJson parsed = StoreJson::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return std::string(body);
  return parsed;
}

Result<StoreJson> decode_json_body(const StoreReply& reply) {
  try {
    return StoreJson::parse(reply.body);
  } catch (const StoreJson::exception& e) {
    return make_error(std::string("error decoding response body: ") + e.what());
  }
}

std::string store_error_message(long status, const StoreJson& value) {
  std::string head = "HTTP " + http_status_text(status) + " · ";
  if (value.is_object()) {
    auto errors = value.find("errors");
    if (errors != value.end() && errors->is_array() && !errors->empty()) {
      const StoreJson& first = errors->front();
      std::string title = json_string_at(first, "title").value_or("Error");
      std::string detail = json_string_at(first, "detail").value_or("");
      return head + title + ": " + detail;
    }
    auto error = value.find("error");
    if (error != value.end()) {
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
  return text + "<unknown status code>";
}

std::string compact_json(const StoreJson& value) {
  return value.dump(-1, ' ', false, StoreJson::error_handler_t::replace);
}

const StoreJson* member(const StoreJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> json_string_at(const StoreJson& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace mq
