/*
 * Sends HTTP requests through a transfer module opened when first needed, and turns reply bytes
 * into UTF-8 text. A client keeps the module's table and one connection handle, shared by its
 * copies; the URL helpers instead ask for the module on each call. The module's own send calls
 * back into usable_header and unreached_text here. Decoding needs no module: it picks an encoding
 * from the bytes and the content type and converts with ICU.
 */
#include "platform/http_transfer.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/module.h"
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

// Searches the lower-cased value, so decode_body can compare labels in lower case. In `text/html;
// Charset="UTF-8"` the word is found at 11 and `=` at 18, and stripping the quotes gives utf-8.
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
    // A `charset` without `=` is passed over and the search goes on after it.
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

namespace {

// The HTTP module, opened on the first request; null with `why` set when it
// cannot be opened.
const HttpModule* http_module(std::string* why = nullptr) {
  auto opened = open_module(kHttpModuleFile, kHttpModuleEntry);
  if (!opened) {
    if (why != nullptr) *why = opened.error();
    return nullptr;
  }
  return static_cast<const HttpModule*>(*opened);
}

std::string_view plain_reason(Unreached reason) {
  switch (reason) {
    case Unreached::NameNotFound:
      return "its name was not found (no DNS answer for it)";
    case Unreached::ProxyNotFound:
      return "the proxy's name was not found";
    case Unreached::Refused:
      return "the connection was refused or nothing answers there";
    case Unreached::TimedOut:
      return "it did not answer in time";
    case Unreached::Untrusted:
      return "its secure connection could not be verified (certificate or TLS failure)";
    case Unreached::BrokeOff:
      return "the connection broke off before a complete answer";
    case Unreached::Other:
      break;
  }
  return "the transfer failed";
}

}  // namespace

std::string HttpReply::text() const { return decode_body(body, content_type); }

// The module's connection, made on the first request, so that making a client
// loads nothing.
struct HttpClient::Connection {
  const HttpModule* module = nullptr;
  void* handle = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // A handle exists only after send has set module, so module needs no check.
    if (handle != nullptr) module->close_connection(handle);
  }
};

HttpClient::HttpClient() : connection_(std::make_shared<Connection>()) {}

HttpReply HttpClient::send(const HttpRequest& request) const {
  Connection& connection = *connection_;
  if (connection.module == nullptr) {
    std::string why;
    connection.module = http_module(&why);
    // module stays null after a failed opening, so the next send tries again.
    if (connection.module == nullptr) {
      HttpReply reply;
      reply.outcome = HttpOutcome::NoClient;
      reply.failure = std::string(kNoHttpClient) + why;
      return reply;
    }
  }
  // A null handle is passed on: the module's send answers it with a failed reply, and the next
  // request tries to open one again.
  if (connection.handle == nullptr) connection.handle = connection.module->open_connection();
  return connection.module->send(connection.handle, request);
}

std::optional<std::string> allowed_protocols(const std::string& url) {
  const HttpModule* module = http_module();
  // Nothing can thus mean either an unusable URL or a module that did not open.
  return module != nullptr ? module->allowed_protocols(url) : std::nullopt;
}

std::string url_host(const std::string& url) {
  const HttpModule* module = http_module();
  return module != nullptr ? module->url_host(url) : "the server";
}

bool usable_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  // The length 3 is given because a literal read as a C string would end before its NUL.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string unreached_text(Unreached reason, const std::string& url) {
  return "Could not reach " + url_host(url) + ": " + std::string(plain_reason(reason)) +
         " \u2014 check the connection and try again";
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  // The mark is cut off here, so the byte order must be named for ICU.
  if (starts_with(bytes, "\xFF\xFE")) return convert_with_icu(bytes.substr(2), "UTF-16LE");
  if (starts_with(bytes, "\xFE\xFF")) return convert_with_icu(bytes.substr(2), "UTF-16BE");
  std::string charset = charset_of(content_type);
  if (charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") return utf8_lossy(bytes);
  // Labels that web content means as windows-1252, whatever they say.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii" ||
      charset == "l1" || charset == "iso8859-1" || charset == "cp1252") {
    // Byte 0x93, for instance, becomes a curly opening quote instead of a control character.
    charset = "windows-1252";
  }
  // This converter only tests the label; the conversion below looks it up again by name.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status) || !conv) return utf8_lossy(bytes);  // an unknown label counts as utf-8
  ucnv_close(conv);
  return convert_with_icu(bytes, charset.c_str());
}

}  // namespace platform
