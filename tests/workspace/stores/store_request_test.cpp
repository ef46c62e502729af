// The store request frame against a loopback server: what is sent, how replies
// become values, and the error texts of refused requests.
#include "src/workspace/stores/store_request.h"

#include <gtest/gtest.h>

#include "tests/workspace/stores/store_test_support.h"

namespace mq {
namespace {

using test::StoreServer;

TEST(StoreRequest, RepliesBecomeValuesOrErrorTexts) {
  struct Case {
    StoreServer::Reply reply;
    bool ok;
    StoreJson value;    // when ok
    std::string error;  // when not
  };
  const Case cases[] = {
      {StoreServer::empty(204), true, nullptr, ""},
      {StoreServer::text(200, "  \n"), true, nullptr, ""},
      {StoreServer::text(200, "OK"), true, "OK", ""},
      {StoreServer::json(201, R"({"data":{"id":"7"}})"), true, StoreJson{{"data", {{"id", "7"}}}}, ""},
      {StoreServer::text(502, "<html>bad \"gw\"</html>", "text/html"), false, nullptr,
       R"(HTTP 502 Bad Gateway · "<html>bad \"gw\"</html>")"},
      {StoreServer::empty(404), false, nullptr, "HTTP 404 Not Found · null"},
      {StoreServer::json(400, R"({"errors":[],"error":{"message":"quota"}})"), false, nullptr,
       "HTTP 400 Bad Request · quota"},
      {StoreServer::json(409, R"({"errors":[{"detail":"taken"},{"title":"second"}]})"), false, nullptr,
       "HTTP 409 Conflict · Error: taken"},
      {StoreServer::json(403, R"({"errors":[{"title":"Forbidden","detail":7}]})"), false, nullptr,
       "HTTP 403 Forbidden · Forbidden: "},
      {StoreServer::json(599, R"({"z":1,"a":[true]})"), false, nullptr,
       R"(HTTP 599 <unknown status code> · {"a":[true],"z":1})"},
  };
  for (const Case& c : cases) {
    StoreServer server;
    server.replies({c.reply});
    Result<StoreJson> got = test::run_task([&] { return send_store_request(bearer_request("GET", server.url("/x"), "t")); });
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? compact_json(*got) : got.error());
    if (c.ok) {
      EXPECT_EQ(*got, c.value);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(StoreRequest, SendsTheMethodHeadersAndBodyAsPrepared) {
  StoreServer server;
  StoreJson body = {{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}};
  const std::vector<StoreRequest> requests = {
      bearer_request("GET", server.url("/v1/apps?limit=20&sort=-createdDate"), "tok-1"),
      bearer_request("POST", server.url("/v1/things"), "tok-2", body),
      bearer_request("PATCH", server.url("/v1/things/9"), "tok-3", StoreJson::object()),
      bearer_request("DELETE", server.url("/v1/things/9"), "tok-4"),
      StoreRequest{"PUT", server.url("/upload"), {{"Content-Type", "image/png"}}, std::string("\x89PNG\0\1", 6)},
  };
  for (const StoreRequest& r : requests) {
    Result<StoreJson> got = test::run_task([&] { return send_store_request(r); });
    ASSERT_TRUE(got.ok()) << got.error();
  }
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/apps");
  EXPECT_EQ(seen[0].query, (std::multimap<std::string, std::string>{{"limit", "20"}, {"sort", "-createdDate"}}));
  EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
  EXPECT_EQ(seen[0].content_type, "");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].authorization, "Bearer tok-2");
  EXPECT_EQ(seen[1].content_type, "application/json");
  EXPECT_EQ(seen[1].body, R"({"alpha":{"a":1,"b":2},"zeta":1})");  // keys in ascending order
  EXPECT_EQ(seen[2].method, "PATCH");
  EXPECT_EQ(seen[2].body, "{}");
  EXPECT_EQ(seen[3].method, "DELETE");
  EXPECT_EQ(seen[3].body, "");
  EXPECT_EQ(seen[3].content_type, "");
  EXPECT_EQ(seen[4].method, "PUT");
  EXPECT_EQ(seen[4].authorization, "");
  EXPECT_EQ(seen[4].content_type, "image/png");
  EXPECT_EQ(seen[4].body, std::string("\x89PNG\0\1", 6));
}

TEST(StoreRequest, TransportFailuresAndUnusableRequestsAreTheClientsText) {
  StoreServer server;
  struct Case {
    StoreRequest request;
    std::string starts;
  };
  const Case cases[] = {
      {bearer_request("GET", "http://127.0.0.1:1/v1/apps", "t"),
       "Could not reach 127.0.0.1: the connection was refused or nothing answers there \u2014 check the connection and "
       "try again"},
      // A query can hold an upload address's signature: errors leave it out.
      {bearer_request("PUT", "http://127.0.0.1:1/up?sig=secret", "t"), "Could not reach 127.0.0.1: "},
      {bearer_request("PUT", "http://192.0.2.1/up?sig=secret", "t"), "builder error for url (http://192.0.2.1/up): "},
      {bearer_request("GET", "http://192.0.2.1/v1/apps", "t"), "builder error for url (http://192.0.2.1/v1/apps)"},
      {bearer_request("GET", "ftp://127.0.0.1/x", "t"), "builder error for url"},
      {bearer_request("GET", "not a url", "t"), "builder error for url"},
      {bearer_request("GET", server.url("/x"), "secret\r\nX-Evil: 1"), "builder error: invalid header Authorization"},
      {StoreRequest{"TRACE", server.url("/x"), {}, std::nullopt}, "builder error: unsupported method TRACE"},
  };
  for (const Case& c : cases) {
    Result<StoreJson> got = test::run_task([&] { return send_store_request(c.request); });
    ASSERT_FALSE(got.ok()) << c.request.url;
    EXPECT_EQ(got.error().rfind(c.starts, 0), 0u) << got.error();
    EXPECT_EQ(got.error().find("secret"), std::string::npos) << got.error();
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(StoreRequest, StatusTexts) {
  EXPECT_EQ(http_status_text(403), "403 Forbidden");
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http_status_text(499), "499 <unknown status code>");
}

TEST(StoreRequest, ReplyBodiesThatAreNotJsonGiveADecodeError) {
  EXPECT_TRUE(decode_json_body(StoreReply{500, R"({"a":1})"}).ok());
  Result<StoreJson> bad = decode_json_body(StoreReply{200, "<html>"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("error decoding response body: ", 0), 0u) << bad.error();
  EXPECT_FALSE(decode_json_body(StoreReply{200, ""}).ok());
}

}  // namespace
}  // namespace mq
