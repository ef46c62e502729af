// The first render goes to the page inside the page itself: texts that would end
// that inline script, or open a comment in it, show as they are and run nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "ui/node.h"
#include "ui/task.h"

namespace {

constexpr const char* kHostile = "</script><script>window.__ran = 1</script><!-- <script> </SCRIPT>";

ui::Node Root() { return ui::div().cls("hostile").attr("title", kHostile).text(kHostile); }

struct Seen {
  std::string text;
  std::string title;
  std::string ran;
};

ui::Task<void> look(Seen* seen) {
  seen->text = co_await mq::test::read_text(".hostile");
  seen->title = co_await mq::test::page_text("return document.querySelector('.hostile').title;");
  seen->ran = co_await mq::test::page_text("return String(window.__ran);");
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
}

}  // namespace
