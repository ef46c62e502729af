#include "platform/http_transfer.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "src/core/text.h"

namespace platform {
namespace {

using mq::ascii_lower;
using mq::starts_with;
using mq::trim;
using mq::utf8_lossy;

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* out) {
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

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> allowed_protocols(const std::string& url) {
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

bool usable_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void set_transfer_options(CURL* handle, const std::string& url, const std::string& protocols,
                          std::string* body) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols.c_str());
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
}

std::string url_host(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) {
    return "the server";
  }
  std::string out = host;
  curl_free(host);
  return out;
}

namespace {

// The reason in plain words for a transfer that ended before any answer; nothing
// for every other ending.
std::optional<std::string_view> plain_reason(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "its name was not found (no DNS answer for it)";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the proxy's name was not found";
    case CURLE_COULDNT_CONNECT:
      return "the connection was refused or nothing answers there";
    case CURLE_OPERATION_TIMEDOUT:
      return "it did not answer in time";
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
      return "its secure connection could not be verified (certificate or TLS failure)";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "the connection broke off before a complete answer";
    default:
      return std::nullopt;
  }
}

}  // namespace

bool failed_before_answer(CURLcode code) { return plain_reason(code).has_value(); }

std::string unreached_text(CURLcode code, const std::string& url) {
  return "Could not reach " + url_host(url) + ": " + std::string(plain_reason(code).value_or("the transfer failed")) +
         " \u2014 check the connection and try again";
}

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

}  // namespace platform
