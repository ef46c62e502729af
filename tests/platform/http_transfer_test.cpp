// The program's HTTP client: what a reply carries, the requests its rules refuse,
// and the words a person reads when a transfer fails before any answer: one real
// transfer per class of failure, every one against this machine (a closed
// loopback port, a name the resolver refuses without asking anyone, a loopback
// TLS server whose certificate nobody trusts, a loopback server that never
// answers within the timeout).
#include "platform/http_transfer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// A port on 127.0.0.1 that nothing listens on: bound, read, closed.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One transfer as the program makes them, with a timeout; the failure's text.
std::string failure_of(const std::string& url, long timeout_ms = 0) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::milliseconds(timeout_ms);
  const HttpReply reply = HttpClient().send(request);
  if (reply.answered()) return "answered";
  if (reply.outcome != HttpOutcome::Unreached)
    return "not a failure before an answer: " + reply.failure;
  return reply.failure;
}

// A TLS server on loopback whose certificate is its own (signed by nobody).
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string key = (dir_ / "key.pem").string();
    ProcessSpec spec;
    spec.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"};
    auto made = run_process(spec);
    ok_ = made && made->status.success();
    if (!ok_) return;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~UntrustedTlsServer() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_ && port_ > 0; }
  int port() const { return port_; }

 private:
  mq::test::TempDir dir_;
  bool ok_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback server whose handler holds every request until the test lets go.
class StalledServer {
 public:
  StalledServer() {
    server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~StalledServer() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int port_ = 0;
  std::thread thread_;
};

constexpr std::string_view kTail = " \u2014 check the connection and try again";

TEST(TransferFailures, EachClassReadsInPlainWordsNamingTheHost) {
  UntrustedTlsServer tls;
  ASSERT_TRUE(tls.ok()) << "openssl could not make a certificate";
  StalledServer stalled;
  // A label past 63 characters is refused by the resolver itself: no query leaves.
  const std::string unresolvable = std::string(70, 'a') + ".invalid";
  struct Case {
    std::string url;
    long timeout_ms;
    std::string expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/v1/apps", 0,
       "Could not reach 127.0.0.1: the connection was refused or nothing answers there"},
      {"https://" + unresolvable + "/token", 0,
       "Could not reach " + unresolvable + ": its name was not found (no DNS answer for it)"},
      {"https://127.0.0.1:" + std::to_string(tls.port()) + "/", 0,
       "Could not reach 127.0.0.1: its secure connection could not be verified (certificate or TLS failure)"},
      {"http://127.0.0.1:" + std::to_string(stalled.port()) + "/", 300,
       "Could not reach 127.0.0.1: it did not answer in time"},
  };
  for (const Case& c : cases) {
    const std::string text = failure_of(c.url, c.timeout_ms);
    EXPECT_EQ(text, c.expected + std::string(kTail)) << c.url;
    // None of the library's own wording.
    EXPECT_EQ(text.find("curl"), std::string::npos) << text;
    EXPECT_EQ(text.find("Failed to connect"), std::string::npos) << text;
    EXPECT_EQ(text.find("SSL"), std::string::npos) << text;
  }
}

TEST(TransferFailures, TheHostOfAnAddress) {
  EXPECT_EQ(url_host("https://api.appstoreconnect.apple.com/v1/apps?x=1"), "api.appstoreconnect.apple.com");
  EXPECT_EQ(url_host("http://127.0.0.1:8080/x"), "127.0.0.1");
  EXPECT_EQ(url_host("not a url"), "the server");
  EXPECT_EQ(
      unreached_text(Unreached::BrokeOff, "https://oauth2.googleapis.com/token"),
      "Could not reach oauth2.googleapis.com: the connection broke off before a complete answer" +
          std::string(kTail));
  EXPECT_EQ(unreached_text(Unreached::Other, "https://x.test/"),
            "Could not reach x.test: the transfer failed" + std::string(kTail));
}

// A loopback server that answers every path with a header of its own and
// counts the requests that reached it.
class CountingServer {
 public:
  CountingServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      res.status = 201;
      res.set_header("X-Reply", "seen " + req.get_header_value("X-Sent"));
      res.set_content("caf\xE9", "text/plain; charset=iso-8859-1");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~CountingServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::atomic<int> requests_ = 0;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, AReplyCarriesItsStatusHeadersAndBody) {
  CountingServer server;
  HttpRequest request;
  request.url = server.url("/x");
  request.headers = {{"X-Sent", "one"}};
  const HttpReply reply = HttpClient().send(request);
  ASSERT_TRUE(reply.answered()) << reply.failure;
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body, "caf\xE9");      // the bytes as they came
  EXPECT_EQ(reply.text(), "caf\u00e9");  // decoded by the charset the reply names
  EXPECT_NE(std::find(reply.headers.begin(), reply.headers.end(),
                      std::pair<std::string, std::string>{"X-Reply", "seen one"}),
            reply.headers.end());
}

// A request the rules refuse never leaves: the server sees nothing, and a
// refused header is named without its value, which may be a secret.
TEST(HttpClient, RefusedRequestsSendNothing) {
  CountingServer server;
  struct Case {
    std::string url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user_agent;
    HttpOutcome outcome;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"file:///etc/passwd", "GET", {}, "", HttpOutcome::BadUrl, ""},
      // Plain http only to this machine.
      {"http://example.com/", "GET", {}, "", HttpOutcome::BadUrl, ""},
      {"ftp://127.0.0.1/", "GET", {}, "", HttpOutcome::BadUrl, ""},
      {"not a url", "GET", {}, "", HttpOutcome::BadUrl, ""},
      {server.url("/"), "TRACE", {}, "", HttpOutcome::BadMethod, "TRACE"},
      {server.url("/"),
       "GET",
       {{"Authorization", "Bearer s3cret\r\nX-Evil: 1"}},
       "",
       HttpOutcome::BadHeader,
       "Authorization"},
      {server.url("/"), "GET", {{"Bad Name", "v"}}, "", HttpOutcome::BadHeader, "Bad Name"},
      {server.url("/"), "GET", {}, "agent\nX-Evil: 1", HttpOutcome::BadHeader, "User-Agent"},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.method = c.method;
    request.headers = c.headers;
    request.user_agent = c.user_agent;
    const HttpReply reply = HttpClient().send(request);
    EXPECT_EQ(reply.outcome, c.outcome) << c.url << " " << c.method;
    EXPECT_EQ(reply.failure, c.failure) << c.url << " " << c.method;
    EXPECT_EQ(reply.failure.find("s3cret"), std::string::npos);
  }
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace platform
