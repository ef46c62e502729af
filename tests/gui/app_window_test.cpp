// The whole application in the real window under a virtual display, with a HOME
// of the test's own: a project created from the picker ("Weather Pro", the folder
// chosen in the real folder dialog) opens in the project view; the header's gear
// opens the settings pop-up and a real Escape key press closes it; the Feedback
// link reaches a fake `xdg-open` on PATH. Screenshots of the picker, the project
// view and the pop-up are saved to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWebEngineView>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop-kit/src/app.h"
#include "desktop-kit/src/links.h"
#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/credentials.h"
#include "platform/qt/web_window.h"
#include "src/app/app_root.h"
#include "src/app/kit_glue.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/view/project_view.h"
#include "src/workspace/ws/ws_services.h"
#include "support/temp_dir.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::page_text;
using test::page_until;
using test::read_text;

// The root with the real checks over an in-memory credential store, so that the
// project view never asks the system's keyring.
struct ShellProps {
  WsServicesPtr services;
  bool operator==(const ShellProps&) const = default;
};

ui::Node Shell(const ShellProps& p) {
  ui::provide_context(p.services);
  return ui::component(App);
}

struct Seen {
  fs::path parent;
  fs::path browser_log;
  bool picker_shot = false;
  std::string dialog_title;
  std::string chosen_location;
  std::string project_name;
  std::string step_count;
  std::string page_mentions_identity;
  bool view_shot = false;
  std::string popup_open;
  bool popup_shot = false;
  std::string popup_after_escape;
  std::string browser_got;
};

std::string set_input(const std::string& selector, const std::string& value) {
  return "const e = document.querySelector('" + selector + "'); e.value = '" + value +
         "'; e.dispatchEvent(new Event('input', {bubbles: true})); return 'ok';";
}

void press_escape(platform::WebWindow* window) {
  QWidget* target = window->view()->focusProxy() ? window->view()->focusProxy() : window->view();
  target->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The three screenshots of the build folder.
struct Shots {
  std::string picker = test::shot_path("app-window-picker.png");
  std::string project = test::shot_path("app-window-project.png");
  std::string settings = test::shot_path("app-window-settings.png");
};

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, Shots shots) {
  seen->picker_shot = co_await test::save_screenshot_once_shown(window, shots.picker);

  // The form, filled as a user types.
  co_await click(".picker-new-btn");
  co_await page_until("return !!document.querySelector('.new-project-panel');");
  co_await page_text(set_input(".new-project-panel input[placeholder=\"My App\"]", "  Weather Pro  "));

  // The real folder dialog, answered as a user would: the parent folder, accepted.
  co_await page_text(
      "[...document.querySelectorAll('.folder-pick-row button')].find((b) => b.textContent === 'Choose Folder…')"
      ".click(); return 'ok';");
  QFileDialog* dialog = nullptr;
  for (int i = 0; i < 250 && !dialog; ++i) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    }
    if (!dialog) co_await ui::sleep(std::chrono::milliseconds(20));
  }
  if (dialog) {
    seen->dialog_title = dialog->windowTitle().toStdString();
    // Nothing selected in the folder view: the dialog answers the folder it shows.
    dialog->setDirectory(QString::fromStdString(seen->parent.string()));
    QMetaObject::invokeMethod(dialog, "accept");  // the dialog's own Choose button
  }
  co_await page_until("return !!document.querySelector('.folder-pick-path');");
  seen->chosen_location = co_await read_text(".folder-pick-path");

  if (seen->chosen_location != seen->parent.string()) co_return;  // never create a project elsewhere
  co_await page_text(
      "[...document.querySelectorAll('.new-project-panel > button')].find((b) => "
      "b.textContent.includes('Create Project')).click(); return 'ok';");
  co_await page_until("return !!document.querySelector('.ws-proj-name');");
  seen->project_name = co_await read_text(".ws-proj-name");
  seen->step_count = co_await page_text("return String(document.querySelectorAll('.ws-nav button.ws-step').length);");
  seen->page_mentions_identity = co_await page_text("return String(document.body.innerText.includes('App identity'));");
  seen->view_shot = co_await test::save_screenshot_once_shown(window, shots.project);

  // The gear opens the pop-up; a real key press closes it once its listener is in.
  co_await click(".kit-header .kit-icon");
  const bool listening = co_await page_until(
      "return String(!!document.querySelector('.settings-popup') && "
      "Object.keys(window).some((k) => k.startsWith('_kitEscape')));");
  seen->popup_open = listening ? "open" : "not open";
  seen->popup_shot = co_await test::save_screenshot_once_shown(window, shots.settings);
  press_escape(window);
  const bool closed = co_await page_until("return String(!document.querySelector('.settings-popup'));");
  seen->popup_after_escape = closed ? "closed" : "still open";

  // The Feedback link asks for a new window: the host hands it to the browser.
  co_await click(".kit-header a.kit-btn");
  for (int i = 0; i < 250 && !fs::exists(seen->browser_log); ++i) co_await ui::sleep(std::chrono::milliseconds(20));
  if (fs::exists(seen->browser_log)) seen->browser_got = test::slurp(seen->browser_log);
}

TEST(AppWindow, CreatesAProjectOpensTheSettingsAndSendsFeedback) {
  test::TestHome home;

  // The browser: a fake xdg-open that writes down the address it was given.
  test::TempDir bin;
  const fs::path browser_log = bin.path() / "opened.txt";
  const fs::path fake = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + browser_log.string() + "'\n");
  fs::permissions(fake, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  test::ScopedEnv path_env("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

  test::TempDir parent;
  kit::init_kit(marquelind_kit_app());
  platform::InMemoryCredentialStore store;
  const auto services = std::make_shared<const WsServices>(default_ws_services(&store));

  test::WebEngineApp app;

  const Shots shots;  // an earlier run's pictures prove nothing
  Seen seen;
  seen.parent = parent.path();
  seen.browser_log = browser_log;
  test::WindowRun ran;
  {
    test::TestWindow window(ui::component(Shell, ShellProps{services}));
    window.window().set_link_opener([](const std::string& url) { (void)kit::open_url(url); });
    ran = window.run([&](platform::WebWindow* w) { return drive(&seen, w, shots); }, std::chrono::seconds(120));
  }

  EXPECT_TRUE(ran.first_render);
  EXPECT_TRUE(seen.picker_shot);
  EXPECT_EQ(seen.dialog_title, "Choose parent folder for new project");
  EXPECT_EQ(seen.chosen_location, parent.path().string());

  const fs::path folder = parent.path() / "weatherpro";
  for (const char* file : {"Cargo.toml", "Dioxus.toml", "src/main.rs", ".gitignore", "marquelind.json"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  }
  const ProjectState state = load_project_state(folder);
  EXPECT_EQ(state.app_name, "Weather Pro");
  EXPECT_EQ(state.ios_bundle_id, "com.ortavela.weatherpro");
  EXPECT_EQ(state.android_bundle_id, "com.ortavela.weatherpro");
  const Settings settings = load_settings();
  ASSERT_FALSE(settings.recent_projects.empty());
  EXPECT_EQ(settings.recent_projects.front(), folder.string());

  EXPECT_EQ(seen.project_name, "Weather Pro");
  EXPECT_EQ(seen.step_count, "8");
  EXPECT_EQ(seen.page_mentions_identity, "true");
  EXPECT_TRUE(seen.view_shot);
  EXPECT_EQ(seen.popup_open, "open");
  EXPECT_TRUE(seen.popup_shot);
  EXPECT_EQ(seen.popup_after_escape, "closed");
  EXPECT_EQ(seen.browser_got, "https://ortavela.com/en/contact?service=tools&app=Marquelind&v=0.1.68\n");
  EXPECT_TRUE(ran.done);
  EXPECT_TRUE(fs::exists(shots.picker));
  EXPECT_TRUE(fs::exists(shots.project));
}

}  // namespace
}  // namespace mq
