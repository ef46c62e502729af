// Remote notices: the file format, which notice shows, dismissals, and the task
// against a loopback server.
#include <gtest/gtest.h>

#include "desktop-kit/src/notice.h"
#include "tests/kit/service_fixture.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using kit::test::ServiceEnv;
namespace fs = std::filesystem;

TEST(NoticeFile, ReadsTheNoticeAndRefusesBrokenOnes) {
  // The unknown key z is ignored and a null link_text reads as absent, so a notice file may gain
  // fields without older readers refusing it.
  auto n = kit::parse_notice(R"({"id":"n1","text":"hi","link_text":null,"url":"https://x","apps":["a"],"z":1})");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, (kit::Notice{"n1", "hi", std::nullopt, "https://x", std::vector<std::string>{"a"}}));
  // In order: no text at all, an array instead of an object, a missing id, a missing text, a
  // repeated key, then a wrong type for id, apps and url. One bad field refuses the whole notice,
  // even an optional one.
  for (const char* broken : {"", "[]", R"({"text":"t"})", R"({"id":"i"})", R"({"id":"i","id":"j","text":"t"})",
                             R"({"id":1,"text":"t"})", R"({"id":"i","text":"t","apps":"a"})",
                             R"({"id":"i","text":"t","url":3})"}) {
    EXPECT_FALSE(kit::parse_notice(broken)) << broken;
  }
}

TEST(NoticeFile, WhichNoticeIsShown) {
  using Apps = std::optional<std::vector<std::string>>;
  struct Case {
    Apps apps;
    std::vector<std::string> dismissed;
    bool shown;
  };
  // No apps list means every application, while an empty list means none. A list matches by
  // application id, not display name, and one matching entry among the dismissed ids is enough to
  // hide the notice.
  const Case cases[] = {
      {std::nullopt, {}, true},
      {std::vector<std::string>{}, {}, false},
      {std::vector<std::string>{"other"}, {}, false},
      {std::vector<std::string>{"other", "marquelind"}, {}, true},
      {std::nullopt, {"x", "n1"}, false},
  };
  for (const auto& c : cases) {
    kit::Notice n{"n1", "t", std::nullopt, std::nullopt, c.apps};
    EXPECT_EQ(kit::visible_notice(n, "marquelind", "Marquelind", c.dismissed).has_value(), c.shown);
  }
  // The display name replaces every {app} in the text, but link_text and url keep the placeholder
  // as written.
  kit::Notice n{"n1", "{app} is new; {app}!", "{app}", "https://x/{app}", std::nullopt};
  auto shown = kit::visible_notice(n, "marquelind", "Marquelind", {});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Marquelind is new; Marquelind!");
  EXPECT_EQ(shown->link_text, "{app}");
  EXPECT_EQ(shown->url, "https://x/{app}");
}

class Notices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers run on the server's threads after SetUp has returned, so they hold a pointer to
    // the body and read it under mutex_ at each request. That lets publish change the reply
    // between runs. An empty body stands for a file that is not there and gives a 404.
    auto serve = [this](const char* path, std::string* body) {
      server_.server().Get(path, [this, path, body](const httplib::Request&, httplib::Response& res) {
        log_.add(path);
        std::lock_guard lock(mutex_);
        if (body->empty()) {
          res.status = 404;
          return;
        }
        res.set_content(*body, "application/json");
      });
    };
    serve("/downloads/marquelind/notice.json", &own_);
    serve("/downloads/notice.json", &shared_);
  }
  // Runs the task on a fresh host whose clock moves only by advance: no request may arrive in the
  // first 3 s, and the fourth second releases it. Requests are counted from the start of this run
  // because a test may call it several times.
  std::optional<kit::Notice> run_task() {
    const auto asked = log_.size();
    ui::TestHost host;
    auto notice = ui::make_signal(std::optional<kit::Notice>());
    ui::spawn(kit::notice_task(notice));
    host.settle();
    host.advance(3s);
    host.settle();
    EXPECT_EQ(log_.size(), asked) << "nothing before 4 s";
    host.advance(1s);
    host.settle();
    return notice.peek();
  }
  void publish(std::string own, std::string shared) {
    std::lock_guard lock(mutex_);
    own_ = std::move(own);
    shared_ = std::move(shared);
  }
  fs::path dismissed_file() const { return env_.ortavela() / "dismissed-notices.json"; }

  // The order of these members matters: env_ takes the address of app_ and clears
  // ORTAVELA_NOTICE_BASE, so base_ must come after it, and also after server_, whose port it
  // needs.
  kit::KitApp app_ = kit::test::test_app();
  ServiceEnv env_{&app_};
  kit::test::Loopback server_;
  kit::test::RequestLog log_;
  std::mutex mutex_;
  std::string own_, shared_;
  mq::test::ScopedEnv base_{"ORTAVELA_NOTICE_BASE", server_.url("")};
};

TEST_F(Notices, TheApplicationsOwnNoticeComesFirstAndIsFinal) {
  // The own notice is well formed but addressed to another application. It therefore shows
  // nothing, and the log proves that the shared file was not even asked for.
  publish(R"({"id":"own","text":"for {app}","apps":["other"]})", R"({"id":"shared","text":"all"})");
  EXPECT_FALSE(run_task());
  EXPECT_EQ(log_.entries(), (std::vector<std::string>{"/downloads/marquelind/notice.json"}));
}

TEST_F(Notices, ABrokenOrMissingOwnNoticeFallsBackToTheSharedOne) {
  for (const char* own : {"", R"({"id":"own"})", R"({"id":"a","id":"b","text":"t"})"}) {
    publish(own, R"({"id":"shared","text":"{app} news"})");
    auto shown = run_task();
    ASSERT_TRUE(shown) << own;
    EXPECT_EQ(shown->text, "Marquelind news");
  }
  publish("", "");
  EXPECT_FALSE(run_task());
}

TEST_F(Notices, DisabledOrDismissedShowsNothing) {
  publish(R"({"id":"own","text":"t"})", "");
  kit::dismiss_notice("own");
  EXPECT_FALSE(run_task());
  {
    mq::test::ScopedEnv off("DISABLE_UPDATE_CHECK", "1");
    const auto asked = log_.size();
    ui::TestHost host;
    // The signal starts with a notice in it, so the empty result shows that the disabled task
    // clears the signal and does not merely leave it alone.
    auto notice = ui::make_signal(std::optional<kit::Notice>(kit::Notice{"x", "y", {}, {}, {}}));
    ui::spawn(kit::notice_task(notice));
    host.settle();
    host.advance(4s);
    host.settle();
    EXPECT_FALSE(notice.peek());
    EXPECT_EQ(log_.size(), asked);
  }
}

TEST_F(Notices, DismissalsOnlyGrow) {
  kit::dismiss_notice("a");
  EXPECT_EQ(mq::test::slurp(dismissed_file()), R"(["a"])");
  // An unchanged write time shows that dismissing a known id does not rewrite the file.
  const auto written = fs::last_write_time(dismissed_file());
  kit::dismiss_notice("a");
  EXPECT_EQ(fs::last_write_time(dismissed_file()), written);
  kit::dismiss_notice("b");
  EXPECT_EQ(kit::load_dismissed_notices(), (std::vector<std::string>{"a", "b"}));

  // One entry that is not a string makes the whole list read as empty, so "a" is lost too, and the
  // next dismissal replaces the file with its own id alone.
  env_.temp().write(fs::relative(dismissed_file(), env_.temp().path()), R"(["a", 1])");
  EXPECT_TRUE(kit::load_dismissed_notices().empty());
  kit::dismiss_notice("c");
  EXPECT_EQ(mq::test::slurp(dismissed_file()), R"(["c"])");
}

}  // namespace
