// The first render goes to the page inside the page itself: texts that would end
// that inline script, or open a comment in it, show as they are and run nothing.
// The page's scripts run once it has been painted, and in a window that is never
// shown (so draws no frame) they run all the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/app/window.h"
#include "ui/node.h"
#include "ui/task.h"

namespace {

constexpr const char* kHostile = "</script><script>window.__ran = 1</script><!-- <script> </SCRIPT>";

ui::Node Root() { return ui::div().cls("hostile").attr("title", kHostile).text(kHostile); }

struct Seen {
  std::string text;
  std::string title;
  std::string ran;
  std::string waiting_blocks;
};

ui::Task<void> look(Seen* seen) {
  seen->text = co_await mq::test::read_text(".hostile");
  seen->title = co_await mq::test::page_text("return document.querySelector('.hostile').title;");
  seen->ran = co_await mq::test::page_text("return String(window.__ran);");
  seen->waiting_blocks = co_await mq::test::page_text(
      "return String(document.querySelectorAll('script[type=\"text/x-mq-deferred\"]').length);");
}

TEST(FirstRenderWindow, TextsThatWouldEndTheInlineScriptShowAsTheyAre) {
  mq::test::TestHome home;
  mq::test::WebEngineApp app;
  Seen seen;
  const mq::test::WindowRun ran = mq::test::run_window(ui::component(Root), std::chrono::seconds(90),
                                                       [&](platform::WebWindow*) { return look(&seen); });
  EXPECT_TRUE(ran.first_render);
  EXPECT_TRUE(ran.done);
  EXPECT_EQ(seen.text, kHostile);
  EXPECT_EQ(seen.title, kHostile);
  EXPECT_EQ(seen.ran, "undefined");
  EXPECT_EQ(seen.waiting_blocks, "0");  // every script the page held has run
}

TEST(HiddenWindow, NeverShownItStillRunsThePagesScripts) {
  mq::test::TestHome home;
  mq::test::WebEngineApp app;
  platform::WebWindow window(mq::window_config(), ui::component(Root));
  bool first_render = false;
  window.set_first_render_hook([&] {
    first_render = true;
    QApplication::quit();
  });
  QTimer::singleShot(std::chrono::seconds(90), qApp, [] { QApplication::quit(); });
  QApplication::exec();
  EXPECT_TRUE(first_render);
}

}  // namespace
