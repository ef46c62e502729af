// The program's one HTTP client and the rules every request shares: which
// protocols a URL may use, which headers can be sent, how the body is collected
// and decoded. The kit, the store clients and the image service all send through
// `HttpClient`, so none of them can skip a rule.
//
// The transfers themselves run in the module "marquelind-http.so" (libcurl),
// opened on the first request: a run that sends nothing never loads libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, PATCH or DELETE
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                           // the bytes sent, when there are any
  std::string user_agent;                                    // sent as "User-Agent" unless empty
  std::chrono::milliseconds timeout{0};                      // for the whole exchange; 0: no limit
  std::chrono::milliseconds connect_timeout{0};  // for the connection alone; 0: the library's
  // Gives the transfer up when no byte went either way for this long; 0: never.
  std::chrono::milliseconds stall_limit{0};
};

// The classes of failure that end a transfer before any answer.
enum class Unreached { NameNotFound, ProxyNotFound, Refused, TimedOut, Untrusted, BrokeOff, Other };

// How a request ended.
enum class HttpOutcome {
  Answered,   // a whole reply came, whatever its status
  BadUrl,     // the URL cannot be used (see allowed_protocols); nothing was sent
  BadMethod,  // not one of the methods above; nothing was sent
  BadHeader,  // a header (or the user agent) cannot be sent; nothing was sent
  Unreached,  // no answer came: `failure` is the whole "Could not reach …" sentence
  BodyBroke,  // the status line came, the body broke off (or stalled)
  Stalled,    // nothing moved for the stall limit before a status line came
  Failed,     // any other failure: `failure` is the library's text
  NoClient,   // the HTTP module could not be opened: `failure` says why
};

struct HttpReply {
  HttpOutcome outcome = HttpOutcome::Failed;
  long status = 0;                                           // 0 when no status line came
  std::vector<std::pair<std::string, std::string>> headers;  // of the last reply, in order
  std::string body;                                          // the bytes received, undecoded
  std::string content_type;                                  // the reply's Content-Type value
  std::string failure;  // see HttpOutcome; for BadHeader the header's name only
  // The class of the failure when it is one that ends a transfer before an
  // answer (whether or not a status line came).
  std::optional<Unreached> unreached;
  bool stalled = false;  // the stall limit ended it (as Stalled, or as BodyBroke mid-body)

  bool answered() const { return outcome == HttpOutcome::Answered; }
  // The body decoded as decode_body says.
  std::string text() const;
};

// Sends requests one at a time. Every request sets the URL, its protocols,
// redirects (at most ten, https only, so a loopback test server cannot send a
// request off the machine), no signals, and suppresses the library's own
// "Content-Type" (when the request names none) and "Expect: 100-continue".
// Copies share one connection, which stays open between requests (the chunk
// uploads of one screenshot); one request at a time.
class HttpClient {
 public:
  HttpClient();
  HttpReply send(const HttpRequest& request) const;

 private:
  struct Connection;
  std::shared_ptr<Connection> connection_;
};

// The message of a request whose HTTP module could not be opened.
inline constexpr std::string_view kNoHttpClient = "Requests cannot be sent: ";

// The protocols a URL may use: "https" anywhere, "http" only to this machine
// (127.0.0.1, ::1, localhost, for test servers); nothing for any other URL.
std::optional<std::string> allowed_protocols(const std::string& url);

// A header whose name is an HTTP token and whose value holds no CR, LF or NUL.
bool usable_header(std::string_view name, std::string_view value);

// What a person reads when a transfer failed before the server answered: "Could
// not reach {host}: {reason in plain words} — check the connection and try
// again", for the host of `url`. Each class has its own reason; the library's
// own text never shows.
std::string unreached_text(Unreached reason, const std::string& url);

// The host part of `url` ("the server" when it has none).
std::string url_host(const std::string& url);

// The body decoded as text: a byte-order mark decides and is removed, else the
// charset named in the Content-Type value ("utf-8" when none or unknown);
// malformed sequences become U+FFFD.
std::string decode_body(std::string_view bytes, std::string_view content_type);

// The HTTP module's table: what the client above calls in it.
struct HttpModule {
  void* (*open_connection)();
  void (*close_connection)(void* connection);
  HttpReply (*send)(void* connection, const HttpRequest& request);
  std::optional<std::string> (*allowed_protocols)(const std::string& url);
  std::string (*url_host)(const std::string& url);
};

inline constexpr std::string_view kHttpModuleFile = "marquelind-http.so";
inline constexpr std::string_view kHttpModuleEntry = "marquelind_http_module";

}  // namespace platform

// The module's entry point, looked up by name.
extern "C" const platform::HttpModule* marquelind_http_module();
