// The kit's services in the real window under a virtual display: with a loopback
// kit server offering a newer version and a notice, the banner stack shows both,
// the connect window opens from a button and closes on its backdrop, and
// screenshots of both are saved to the build folder.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>

#include "desktop-kit/src/ui/banners.h"
#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/app/mcp_popup.h"
#include "tests/kit/service_fixture.h"
#include "ui/task.h"
#include "ui/ui.h"

namespace {

// What the application's root does with the two: the stack under the header,
// and the connect window while its button has opened it.
ui::Node Root() {
  auto connect = ui::use_signal(false);
  ui::Node window;
  if (connect.read()) window = ui::component(mq::McpPopup, mq::McpPopupProps{[connect] { connect.set(false); }});
  return ui::div().child(
      ui::component(kit::Banners, kit::BannersProps{}),
      ui::div().cls("test-page").child(
          ui::button().cls("btn test-connect").on_click([connect] { connect.set(true); }).text("MCP")),
      std::move(window));
}

struct Seen {
  std::string banners;
  std::string heading;
  std::string snippets;
  std::string after_backdrop;
  bool banners_shot = false;
  bool screenshot_shows_page = false;
};

using mq::test::page_text;

// Resolves with the text of `selector` once the page holds it (the tasks wait 3 s
// and 4 s before they ask the server).
std::string wait_for(const std::string& selector, const std::string& value) {
  return "const read = () => { const e = document.querySelectorAll('" + selector + "');"
         "  return e.length ? [...e].map((n) => " + value + ").join(' | ') : null; };"
         "return await new Promise((done) => {"
         "  if (read() !== null) return done(read());"
         "  const watch = new MutationObserver(() => { if (read() !== null) { watch.disconnect(); done(read()); } });"
         "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
         "});";
}

// Whether the grab of the view shows the connect window: its middle differs from
// the dimmed backdrop left of it, which an empty page does not.
bool connect_window_shows(const QImage& view) {
  return view.pixelColor(view.width() / 2, view.height() / 2) != view.pixelColor(view.width() / 10, view.height() / 2);
}

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string banners_png, std::string connect_png) {
  seen->banners = co_await page_text(wait_for(".kit-banners > .kit-banner.kit-notice", "n.textContent"));
  seen->banners = co_await page_text(
      "return [...document.querySelectorAll('.kit-banners > .kit-banner')].map((n) => n.textContent).join(' | ');");
  seen->banners_shot = co_await mq::test::save_screenshot_once_shown(window, banners_png);
  seen->heading = co_await page_text(
      "document.querySelector('.test-connect').click();" + wait_for(".kit-connect-window h2", "n.textContent"));
  seen->snippets = co_await page_text(
      "return String(document.querySelectorAll('.kit-connect-snippet pre').length) + ' ' +"
      " getComputedStyle(document.querySelector('.kit-modal-backdrop')).position;");
  seen->screenshot_shows_page = co_await mq::test::save_screenshot_once(window, connect_png, connect_window_shows);
  seen->after_backdrop = co_await page_text(
      "const backdrop = document.querySelector('.kit-modal-backdrop');"
      "const gone = new Promise((done) => new MutationObserver((_, watch) => {"
      "  if (!document.querySelector('.kit-modal-backdrop')) { watch.disconnect(); done('closed'); }"
      "}).observe(document.body, {childList: true, subtree: true}));"
      "backdrop.click();"
      "return await gone;");
}

TEST(KitServicesWindow, ShowsTheOfferAndTheNoticeAndOpensTheConnectWindow) {
  kit::KitApp record = kit::test::test_app();
  kit::test::ServiceEnv env(&record);
  kit::test::Loopback server;
  server.server().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"0.2.0","platforms":{"linux":{"appimage":{"url":"https://d/m.AppImage",)"
                    R"("sha256":"ab"}}}})",
                    "application/json");
  });
  server.server().Get("/downloads/marquelind/notice.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"n1","text":"{app} has a new Submit step.","url":"https://n/1","link_text":"Read"})",
                    "application/json");
  });
  server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  mq::test::ScopedEnv update_url("ORTAVELA_UPDATE_URL", server.url("/latest.json"));
  mq::test::ScopedEnv notice_base("ORTAVELA_NOTICE_BASE", server.url(""));
  mq::test::ScopedEnv ping_url("ORTAVELA_PING_URL", server.url("/ping"));

  mq::test::WebEngineApp app;

  Seen seen;
  const std::string banners_png = mq::test::shot_path("kit-services-window-banners.png");
  const std::string connect_png = mq::test::shot_path("kit-services-window-connect.png");
  const mq::test::WindowRun ran =
      mq::test::run_window(ui::component(Root), std::chrono::seconds(90), [&](platform::WebWindow* window) {
        return drive(&seen, window, banners_png, connect_png);
      });

  EXPECT_TRUE(ran.done);
  EXPECT_EQ(seen.banners,
            "Marquelind 0.2.0 is available (you have 0.1.68).Download× | Marquelind has a new Submit step.Read×");
  EXPECT_EQ(seen.heading, "Use Marquelind from Claude or Codex");
  EXPECT_EQ(seen.snippets, "3 fixed");
  EXPECT_EQ(seen.after_backdrop, "closed");
  EXPECT_TRUE(seen.banners_shot);
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(std::filesystem::exists(banners_png));
  EXPECT_TRUE(std::filesystem::exists(connect_png));
}

}  // namespace
