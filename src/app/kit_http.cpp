#include "src/app/kit_http.h"

#include <curl/curl.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "src/core/text.h"
#include "ui/async.h"

namespace mq {
namespace {

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool usable_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The protocols a URL may use: https anywhere, http only to this machine.
std::optional<std::string> allowed_protocols(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string s = ascii_lower(scheme);
  curl_free(scheme);
  if (s == "https") return "https";
  if (s != "http") return std::nullopt;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string h = ascii_lower(host);
  curl_free(host);
  if (h == "127.0.0.1" || h == "localhost" || h == "[::1]") return "http";
  return std::nullopt;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string charset_of(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  std::size_t at = 0;
  while ((at = lower.find("charset", at)) != std::string::npos) {
    std::size_t i = at + 7;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i < lower.size() && lower[i] == '=') {
      std::string_view rest = std::string_view(lower).substr(i + 1);
      rest = rest.substr(0, rest.find(';'));
      std::string value(trim(rest));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    at = i;
  }
  return "utf-8";
}

std::string convert_with_icu(std::string_view bytes, const char* charset) {
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
  if (text.isBogus()) return utf8_lossy(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (starts_with(bytes, "\xFF\xFE")) return convert_with_icu(bytes.substr(2), "UTF-16LE");
  if (starts_with(bytes, "\xFE\xFF")) return convert_with_icu(bytes.substr(2), "UTF-16BE");
  std::string charset = charset_of(content_type);
  if (charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") return utf8_lossy(bytes);
  // Labels that web content means as windows-1252, whatever they say.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii" ||
      charset == "l1" || charset == "iso8859-1" || charset == "cp1252") {
    charset = "windows-1252";
  }
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !conv) return utf8_lossy(bytes);  // an unknown label counts as utf-8
  ucnv_close(conv);
  return convert_with_icu(bytes, charset.c_str());
}

std::optional<kit::KitResponse> perform_kit_request(const kit::KitRequest& request) {
  curl_init_once();
  auto protocols = allowed_protocols(request.url);
  if (!protocols) return std::nullopt;
  for (const auto& [name, value] : request.headers) {
    if (!usable_header(name, value)) return std::nullopt;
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
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols->c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (request.method == 1) {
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
  response.body = decode_body(body, content_type ? content_type : "");
  return response;
}

ui::Task<std::optional<kit::KitResponse>> http_request_for_kit(kit::KitRequest request) {
  auto perform = [request = std::move(request)] { return perform_kit_request(request); };
  co_return co_await ui::run_blocking(std::move(perform));
}

}  // namespace mq
