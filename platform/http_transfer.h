// The libcurl set-up every HTTP request of the program shares: which protocols a
// URL may use, which headers can be sent, how the body is collected and decoded.
// Each request still makes its own easy handle (one per request, on the blocking
// pool); this module only keeps the rules in one place.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// libcurl's global initialisation, done once per process before the first handle.
void curl_init_once();

// The protocols a URL may use: "https" anywhere, "http" only to this machine
// (127.0.0.1, ::1, localhost, for test servers); nothing for any other URL.
std::optional<std::string> allowed_protocols(const std::string& url);

// A header whose name is an HTTP token and whose value holds no CR, LF or NUL.
bool usable_header(std::string_view name, std::string_view value);

// The options every request sets: the URL, its protocols, redirects (at most ten,
// https only, so a loopback test server cannot send a request off the machine),
// no signals, and the body collected into `body`.
void set_transfer_options(CURL* handle, const std::string& url, const std::string& protocols,
                          std::string* body);

// What a person reads when a transfer failed before the server answered: "Could
// not reach {host}: {reason in plain words} — check the connection and try
// again", for the host of `url`. Each class of failure (the name not found, the
// connection refused, the secure connection not trusted, no answer in time, the
// connection dropped) has its own reason; the library's own text never shows.
std::string unreached_text(CURLcode code, const std::string& url);

// Whether `code` is one of those classes: the transfer ended before any answer.
bool failed_before_answer(CURLcode code);

// The host part of `url` ("the server" when it has none).
std::string url_host(const std::string& url);

// The body decoded as text: a byte-order mark decides and is removed, else the
// charset named in the Content-Type value ("utf-8" when none or unknown);
// malformed sequences become U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace platform
