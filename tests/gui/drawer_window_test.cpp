// The job drawer in the real window under a virtual display: on a page shorter
// than the window it sits at the window's bottom, its chips wrap instead of
// scrolling sideways, and the settings pop-up with its backdrop covers it; the
// language tabs are buttons with a remove button of at least 24 px. Screenshots
// of the short page and of the pop-up over the drawer go to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/picker/settings_popup.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

using test::page_text;
using test::page_until;

struct DrawerRootProps {
  const test::ProjectWorld* world = nullptr;
  bool operator==(const DrawerRootProps&) const = default;
};

// The project view with the real settings pop-up before it, as the application's
// root has them, opened by a button of the test's own.
ui::Node DrawerRoot(const DrawerRootProps& p) {
  const ui::Signal<Settings> settings = ui::use_signal(p.world->settings);
  ui::provide_context(settings);
  ui::provide_context(p.world->services);
  const ui::Signal<bool> open = ui::use_signal(false);
  const ui::Signal<bool> light = ui::use_signal(false);
  const ui::Signal<bool> chosen = ui::use_signal(false);
  ui::Node popup = open.read() ? ui::component(SettingsPopup, SettingsPopupProps{kit::ThemeState{light, chosen},
                                                                                 [open] { open.set(false); }})
                               : ui::empty();
  return ui::div().cls("app-root").child(
      // Out of the layout, as the header's gear is for the page's height.
      ui::button()
          .cls("test-open-settings")
          .attr("style", "position: fixed; top: 0; right: 0;")
          .on_click([open] { open.set(true); })
          .text("Settings"),
      std::move(popup),
      ui::component(ProjectView, ProjectViewProps{p.world->folder, {}}));
}

struct Seen {
  bool chip_shown = false;
  std::string page_fits;       // the page's height is within the window's
  std::string drawer_gap;      // window bottom minus drawer bottom, in px
  std::string chips_wrap;      // the chips' flex-wrap
  std::string chips_scroll;    // whether the chips scroll sideways
  bool short_shot = false;
  bool popup_shown = false;
  std::string on_top;          // what the page shows where the drawer is
  bool popup_shot = false;
  std::string tab_tag;         // the language tab's element
  std::string tab_focusable;
  std::string remove_size;     // "w×h" of the remove button
};

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string short_shot, std::string popup_shot) {
  // A build the page refuses (no upload key) leaves a failed job in the drawer.
  co_await test::go_to_step("Build", ".btn-build-android");
  co_await page_text("document.querySelector('.btn-build-android').click(); return 'ok';");
  seen->chip_shown = co_await page_until("return !!document.querySelector('.drawer .drawer-chip');");

  co_await test::go_to_step("Version", ".step-version");
  seen->page_fits = co_await page_text(
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return String(document.documentElement.scrollHeight <= window.innerHeight);");
  seen->drawer_gap = co_await page_text(
      "return String(Math.round(window.innerHeight - document.querySelector('.drawer').getBoundingClientRect().bottom));");
  seen->chips_wrap = co_await page_text("return getComputedStyle(document.querySelector('.drawer-chips')).flexWrap;");
  seen->chips_scroll = co_await page_text(
      "const c = document.querySelector('.drawer-chips'); return String(c.scrollWidth > c.clientWidth);");
  seen->short_shot = co_await test::save_screenshot_once_shown(window, short_shot);

  co_await page_text("document.querySelector('.test-open-settings').click(); return 'ok';");
  seen->popup_shown = co_await page_until("return !!document.querySelector('.settings-popup');");
  // The topmost element over the middle of the drawer's bar.
  seen->on_top = co_await page_text(
      "const r = document.querySelector('.drawer-bar').getBoundingClientRect();"
      "const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
      "return e ? (e.closest('.settings-popup') ? 'settings-popup' : e.className) : '<none>';");
  seen->popup_shot = co_await test::save_screenshot_once_shown(window, popup_shot);
  co_await page_text("document.querySelector('.settings-backdrop').click(); return 'ok';");
  co_await page_until("return !document.querySelector('.settings-popup');");

  co_await test::go_to_step("Languages", ".lang-tab-remove");
  seen->tab_tag = co_await page_text("return document.querySelector('.lang-tab-bar .lang-tab').tagName;");
  seen->tab_focusable = co_await page_text(
      "const t = document.querySelectorAll('.lang-tab-bar .lang-tab')[1]; t.focus();"
      "return String(document.activeElement === t && t.tabIndex >= 0);");
  seen->remove_size = co_await page_text(
      "const r = document.querySelector('.lang-tab-remove').getBoundingClientRect();"
      "return Math.round(r.width) + 'x' + Math.round(r.height);");
}

TEST(DrawerWindow, SitsAtTheBottomOfAShortPageAndBelowTheSettingsPopup) {
  test::TestHome home;
  test::TempDir project;
  project.write(std::string(kProjectFileName),
                R"({"app_name": "Harbour", "project_slug": "harbour", "android_bundle_id": "com.example.harbour",)"
                R"( "platform_type": "android", "locales": ["en-US", "fr-FR"]})");
  test::ProjectWorld world(project.path());
  test::WebEngineApp app;

  Seen seen;
  const std::string short_shot = test::shot_path("drawer-short-page.png");
  const std::string popup_shot = test::shot_path("drawer-under-settings.png");
  const test::WindowRun ran =
      test::run_window(ui::component(DrawerRoot, DrawerRootProps{&world}), std::chrono::seconds(120),
                       [&](platform::WebWindow* window) { return drive(&seen, window, short_shot, popup_shot); });

  EXPECT_TRUE(ran.first_render);
  EXPECT_TRUE(seen.chip_shown);
  EXPECT_EQ(seen.page_fits, "true");  // a short page, where the drawer used to follow the content
  EXPECT_EQ(seen.drawer_gap, "0");
  EXPECT_EQ(seen.chips_wrap, "wrap");
  EXPECT_EQ(seen.chips_scroll, "false");
  EXPECT_TRUE(seen.short_shot);
  EXPECT_TRUE(seen.popup_shown);
  EXPECT_TRUE(seen.on_top == "settings-backdrop" || seen.on_top == "settings-popup") << seen.on_top;
  EXPECT_TRUE(seen.popup_shot);
  EXPECT_EQ(seen.tab_tag, "BUTTON");
  EXPECT_EQ(seen.tab_focusable, "true");
  const auto x = seen.remove_size.find('x');
  ASSERT_NE(x, std::string::npos) << seen.remove_size;
  EXPECT_GE(std::stoi(seen.remove_size.substr(0, x)), 24) << seen.remove_size;
  EXPECT_GE(std::stoi(seen.remove_size.substr(x + 1)), 24) << seen.remove_size;
  EXPECT_TRUE(ran.done);
  EXPECT_TRUE(fs::exists(short_shot));
  EXPECT_TRUE(fs::exists(popup_shot));
}

}  // namespace
}  // namespace mq
