// The kit's start-up record and its request helpers, with a recording host function.
#include <gtest/gtest.h>

#include "desktop-kit/src/app.h"
#include "desktop-kit/src/http.h"
#include "ui/async.h"
#include "ui/headless.h"

namespace {

using namespace std::chrono_literals;

// Exercises the kit's set-once application record and its request helpers without a network.
// test_app() supplies recording_http as the host function, which keeps the request in g_recorder
// and returns the answer prepared there. run() drives a helper's task to its end on a headless
// host. The recorder is shared, so a test that sends requests resets it first and sets the answer
// before calling run().
struct Recorder {
  int calls = 0;
  kit::KitRequest last;
  std::optional<kit::KitResponse> answer;
};
Recorder g_recorder;

ui::Task<std::optional<kit::KitResponse>> recording_http(kit::KitRequest request) {
  ++g_recorder.calls;
  g_recorder.last = std::move(request);
  co_return g_recorder.answer;
}

kit::KitApp test_app() { return kit::KitApp{"marquelind", "Marquelind", "0.1.68", "framequill", recording_http}; }

template <typename T>
T run(ui::TestHost& host, ui::Task<T> task) {
  // T may itself be an optional, so the outer one tells "not finished" from "finished without an
  // answer". The dereference below relies on settle() having completed the task.
  std::optional<T> out;
  ui::spawn([](ui::Task<T> t, std::optional<T>* o) -> ui::Task<void> { o->emplace(co_await std::move(t)); }(
      std::move(task), &out));
  host.settle();
  return std::move(*out);
}

TEST(KitRecord, TheFirstRecordWins) {
  kit::KitCell cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set(test_app()));
  // A second set() is refused and leaves the first record in place, as the id below shows.
  EXPECT_FALSE(cell.set(kit::KitApp{"other", "Other", "9", "other", nullptr}));
  EXPECT_EQ(cell.get()->id, "marquelind");
}

TEST(KitRequest, WithoutARecordNothingIsAsked) {
  ui::TestHost host;
  g_recorder = {};
  auto r = run(host, kit::kit_request_with(nullptr, kit::Method::Post, "https://x.test/", "telemetry",
                                           {{"X-A", "1"}}, std::string("{}"), 2s));
  EXPECT_FALSE(r);
  EXPECT_EQ(g_recorder.calls, 0);
}

TEST(KitRequest, BuildsTheRequestAndPassesTheAnswerOn) {
  ui::TestHost host;
  g_recorder = {};
  // A 500 is passed on unjudged here, whereas kit_get_with turns it into no body.
  g_recorder.answer = kit::KitResponse{500, "oops"};
  auto app = test_app();
  auto r = run(host, kit::kit_request_with(&app, kit::Method::Post, "https://x.test/ping", "notice",
                                           {{"X-A", "1"}}, std::string("{}"), 5s));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  // The user agent is put together from the record's id and version, with the caller's purpose in
  // brackets.
  EXPECT_EQ(g_recorder.last.user_agent, "marquelind/0.1.68 (notice)");
  EXPECT_EQ(g_recorder.last.url, "https://x.test/ping");
  EXPECT_EQ(g_recorder.last.method, kit::Method::Post);
  EXPECT_EQ(g_recorder.last.body, std::optional<std::string>("{}"));
  EXPECT_EQ(g_recorder.last.timeout, 5s);
  ASSERT_EQ(g_recorder.last.headers.size(), 1u);
}

TEST(KitGet, OnlyA2xxBodyCounts) {
  ui::TestHost host;
  auto app = test_app();
  struct Case {
    std::optional<kit::KitResponse> answer;
    std::optional<std::string> body;
  };
  // The accepted range is 200 to 299 inclusive, with 199 and 300 just outside it. A 204 gives an
  // empty string, which differs from having no body.
  const Case cases[] = {
      {kit::KitResponse{200, "a"}, "a"}, {kit::KitResponse{299, "b"}, "b"},     {kit::KitResponse{204, ""}, ""},
      {kit::KitResponse{199, "c"}, {}},  {kit::KitResponse{300, "d"}, {}},      {kit::KitResponse{304, "e"}, {}},
      {kit::KitResponse{404, "f"}, {}},  {kit::KitResponse{500, "g"}, {}},      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    g_recorder = {};
    g_recorder.answer = c.answer;
    auto body = run(host, kit::kit_get_with(&app, "https://x.test/n", "updater", 5s));
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(g_recorder.last.method, kit::Method::Get);
    EXPECT_FALSE(g_recorder.last.body);
    EXPECT_TRUE(g_recorder.last.headers.empty());
  }
}

}  // namespace
