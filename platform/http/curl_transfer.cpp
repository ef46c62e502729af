// The HTTP module: every transfer of the program, on libcurl. The one file that
// includes curl.h; the program reaches it through platform::HttpClient.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http_transfer.h"
#include "src/core/text.h"

namespace platform {
namespace {

using mq::ascii_lower;
using mq::trim;

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> curl_allowed_protocols(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string s = ascii_lower(scheme);
  curl_free(scheme);
  if (s == "https") return "https";
  if (s != "http") return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string h = ascii_lower(host);
  curl_free(host);
  if (h == "127.0.0.1" || h == "localhost" || h == "[::1]") return "http";
  return std::nullopt;
}

std::string curl_url_host(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) {
    return "the server";
  }
  std::string out = host;
  curl_free(host);
  return out;
}

// The class of a transfer that ended before any answer; nothing for every other ending.
std::optional<Unreached> unreached_class(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return Unreached::NameNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Unreached::ProxyNotFound;
    case CURLE_COULDNT_CONNECT:
      return Unreached::Refused;
    case CURLE_OPERATION_TIMEDOUT:
      return Unreached::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return Unreached::Untrusted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return Unreached::BrokeOff;
    default:
      return std::nullopt;
  }
}

// Failures that end a transfer once a reply is being read; others (a refused
// redirect, too many of them) mean the request never got its answer.
bool breaks_a_body(CURLcode code) {
  return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_WRITE_ERROR ||
         code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_ABORTED_BY_CALLBACK ||
         code == CURLE_OPERATION_TIMEDOUT;
}

bool usable_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE";
}

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Collects the header lines of the last reply: a status line (a redirect's
// reply, an interim one) starts the list afresh.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  const std::string_view line(data, size * count);
  if (mq::starts_with(line, "HTTP/")) {
    headers->clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(std::string(trim(line.substr(0, colon))),
                          std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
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

// The options every request sets: the URL, its protocols, redirects (at most ten,
// https only, so a loopback test server cannot send a request off the machine),
// no signals, and the reply's headers and body collected into `reply`.
void set_transfer_options(CURL* h, const std::string& url, const std::string& protocols,
                          HttpReply* reply) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols.c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply->body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply->headers);
}

bool holds_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void* open_connection() {
  curl_init_once();
  return curl_easy_init();
}

void close_connection(void* connection) {
  if (connection != nullptr) curl_easy_cleanup(static_cast<CURL*>(connection));
}

HttpReply send(void* connection, const HttpRequest& request) {
  HttpReply reply;
  const auto protocols = curl_allowed_protocols(request.url);
  if (!protocols) {
    reply.outcome = HttpOutcome::BadUrl;
    return reply;
  }
  if (!usable_method(request.method)) {
    reply.outcome = HttpOutcome::BadMethod;
    reply.failure = request.method;
    return reply;
  }
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // The header's name only: its value may be a secret.
    if (!usable_header(name, value)) {
      reply.outcome = HttpOutcome::BadHeader;
      reply.failure = name;
      return reply;
    }
    if (ascii_lower(name) == "content-type") has_content_type = true;
  }
  if (holds_line_break(request.user_agent)) {
    reply.outcome = HttpOutcome::BadHeader;
    reply.failure = "User-Agent";
    return reply;
  }
  CURL* h = static_cast<CURL*>(connection);
  if (h == nullptr) {
    reply.failure = "cannot create an HTTP client";
    return reply;
  }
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
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers,
                                                                      curl_slist_free_all);

  char error_buffer[CURL_ERROR_SIZE] = {0};
  set_transfer_options(h, request.url, *protocols, &reply);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) {
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  StallWatch watch{request.stall_limit};
  if (request.stall_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  }
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) reply.content_type = content_type;
  // The options point into this call's frame: none may outlive it.
  curl_easy_reset(h);
  if (code == CURLE_OK) {
    reply.outcome = HttpOutcome::Answered;
    return reply;
  }
  reply.unreached = unreached_class(code);
  const std::string library_text =
      error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  reply.stalled = watch.stalled;
  if (reply.status != 0 && breaks_a_body(code)) {
    reply.outcome = HttpOutcome::BodyBroke;
    reply.failure = library_text;
  } else if (watch.stalled) {
    reply.outcome = HttpOutcome::Stalled;
    reply.failure = library_text;
  } else if (reply.status == 0 && reply.unreached) {
    reply.outcome = HttpOutcome::Unreached;
    reply.failure = unreached_text(*reply.unreached, request.url);
  } else {
    reply.outcome = HttpOutcome::Failed;
    reply.failure = library_text;
  }
  return reply;
}

constexpr HttpModule kHttpModule{open_connection, close_connection, send, curl_allowed_protocols,
                                 curl_url_host};

}  // namespace
}  // namespace platform

extern "C" const platform::HttpModule* marquelind_http_module() { return &platform::kHttpModule; }
