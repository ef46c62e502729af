// The kit's HTTP function against a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "src/app/kit_http.h"
#include "ui/async.h"
#include "ui/headless.h"

namespace {

using namespace std::chrono_literals;

// Runs requests from the kit's HTTP function over a real loopback socket, so status, headers, body
// decoding and failures are checked end to end. A test creates a LoopbackServer, registers
// handlers on it, builds a request with get(), changes what the case needs and passes it on. The
// server listens on a thread of its own, and its constructor returns only once the loop is
// running. Handlers run on the server's threads, so what they share with the test must be locked
// and must outlive the server.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Binding is separate from listening so that the system's choice of port is known before the
    // thread starts; url() depends on it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would leave it running for ever
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    // Release comes first: a handler still waiting in hold() would keep the listening loop from
    // ending, and join() would then block for ever.
    release();
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Lets a held handler finish.
  void release() {
    {
      // The flag changes under the mutex, so a waiter cannot miss the notification between testing
      // the flag and going to sleep.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }
  void hold() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a release() that came first: the flag is never reset, so hold()
    // then returns at once.
    cv_.wait(lock, [&] { return released_; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

kit::KitRequest get(std::string url) {
  kit::KitRequest r;
  r.url = std::move(url);
  r.user_agent = "marquelind/0.1.68 (test)";
  r.timeout = 5s;
  return r;
}

TEST(KitHttp, AnErrorStatusWithItsBodyIsAResponse) {
  LoopbackServer srv;
  srv.server().Get("/down", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("maintenance", "text/plain");
  });
  auto r = mq::perform_kit_request(get(srv.url("/down")));
  ASSERT_TRUE(r);
  // An error status is still a completed exchange, so the result holds a value; an empty result is
  // kept for requests that got no answer.
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "maintenance");
}

TEST(KitHttp, AServerSlowerThanTheTimeoutGivesNothing) {
  LoopbackServer srv;
  srv.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    srv.hold();  // answers only once the client has given up
    res.set_content("late", "text/plain");
  });
  auto request = get(srv.url("/slow"));
  // The handler blocks until released, so this short limit runs out however fast or slow the
  // machine is.
  request.timeout = 200ms;
  EXPECT_FALSE(mq::perform_kit_request(request));
  srv.release();
}

TEST(KitHttp, HeadersAndTheJsonContentType) {
  LoopbackServer srv;
  std::mutex m;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    // An absent header reads as an empty string, so a missing Content-Type is written as "none" to
    // tell it from an empty one.
    std::string line = req.method + " ua=" + req.get_header_value("User-Agent") +
                       " x=" + req.get_header_value("X-Kit") + " ct=" +
                       (req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none") +
                       " body=" + req.body;
    seen.push_back(line);
    res.set_content("ok", "text/plain");
  };
  srv.server().Get("/echo", record);
  srv.server().Post("/echo", record);

  auto g = get(srv.url("/echo"));
  g.headers.emplace_back("X-Kit", "1");
  ASSERT_TRUE(mq::perform_kit_request(g));
  auto post = get(srv.url("/echo"));
  post.method = kit::Method::Post;
  post.body = R"({"a":1})";
  ASSERT_TRUE(mq::perform_kit_request(post));
  auto empty_post = get(srv.url("/echo"));
  // No body is set here, and the expected line shows that the JSON type is then left out.
  empty_post.method = kit::Method::Post;
  ASSERT_TRUE(mq::perform_kit_request(empty_post));
  // Each call waits for its reply, and the handler records before replying, so the lines are
  // complete and in request order.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "GET ua=marquelind/0.1.68 (test) x=1 ct=none body=",
                      "POST ua=marquelind/0.1.68 (test) x= ct=application/json body={\"a\":1}",
                      "POST ua=marquelind/0.1.68 (test) x= ct=none body=",
                  }));
}

TEST(KitHttp, TheReplysCharsetIsHonoured) {
  LoopbackServer srv;
  struct Case {
    const char* path;
    std::string bytes;
    const char* content_type;
    std::string text;
  };
  // Byte E9 is "é" in Latin-1 and becomes C3 A9 in UTF-8. A byte order mark wins over the declared
  // charset and is removed, a malformed byte becomes U+FFFD, and an unknown charset is read as
  // UTF-8. The UTF-16 text needs its explicit length of 6 because it contains zero bytes.
  const Case cases[] = {
      {"/latin1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"/quoted", "caf\xE9", "text/plain; charset=\"windows-1252\"", "caf\xC3\xA9"},
      {"/utf8", "caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"/bom", "\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {"/utf16", std::string("\xFF\xFEo\0k\0", 6), "text/plain", "ok"},
      {"/broken", "a\xFF" "b", "text/plain; charset=utf-8", "a\xEF\xBF\xBD" "b"},
      {"/unknown", "caf\xC3\xA9", "text/plain; charset=x-nonsense", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // The case is captured by value: the server is declared before the table and so outlives it,
    // along with its handlers.
    srv.server().Get(c.path, [c](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.bytes, c.content_type);
    });
  }
  for (const auto& c : cases) {
    auto r = mq::perform_kit_request(get(srv.url(c.path)));
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->body, c.text) << c.path;
  }
}

TEST(KitHttp, UnusableRequestsAndFailuresGiveNothing) {
  LoopbackServer srv;
  // This route would answer, so the two requests with bad headers can fail only because of those
  // headers.
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  auto injected = get(srv.url("/"));
  // Sent as it stands, the line break would end this header and begin a second one.
  injected.headers.emplace_back("X-Kit", "1\r\nX-Evil: 2");
  auto bad_name = get(srv.url("/"));
  bad_name.headers.emplace_back("Bad Name", "1");
  const kit::KitRequest cases[] = {
      get("not a url"),
      get("ftp://127.0.0.1/"),
      get("http://192.0.2.1/"),  // plain http only to this machine
      injected,
      bad_name,
      get("http://127.0.0.1:1/"),  // nothing listens
  };
  for (const auto& c : cases) EXPECT_FALSE(mq::perform_kit_request(c)) << c.url;
}

TEST(KitHttp, RunsOnTheBlockingPoolFromATask) {
  LoopbackServer srv;
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  ui::TestHost host;
  std::optional<kit::KitResponse> got;
  // The lambda captures nothing: its closure is gone after this statement, while parameters live
  // on in the coroutine's frame.
  ui::spawn([](std::string url, std::optional<kit::KitResponse>* out) -> ui::Task<void> {
    *out = co_await mq::http_request_for_kit(get(url));
  }(srv.url("/"), &got));
  host.settle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "hi");
}

}  // namespace
