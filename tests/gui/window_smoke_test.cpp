// The window under a virtual display: title, size, icon, the root's first render
// showing the project picker, a click that reaches C++ and comes back as a patch,
// an image under "/localimg/", and a screenshot saved to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QTimer>
#include <QWebEngineView>
#include <string>

#include "platform/qt/web_window.h"
#include "platform/qt/window_host.h"
#include "src/app/local_image.h"
#include "src/app/app_root.h"
#include "src/app/window.h"
#include "gui/page_support.h"
#include "support/temp_dir.h"
#include "ui/async.h"

namespace {

struct Seen {
  platform::WebWindow* window = nullptr;
  bool first_render = false;
  bool screenshot_shows_page = false;
  std::string heading;
  std::string before_click;
  std::string after_click;
  std::string image;
  std::string missing_image;
  bool done = false;
};

using mq::test::page_text;

ui::Task<void> drive(Seen* seen, std::string image_url, std::string missing_url) {
  while (!seen->first_render) co_await ui::sleep(std::chrono::milliseconds(20));
  seen->heading = co_await page_text("return document.querySelector('.picker-screen .picker-logo h1').textContent;");
  seen->before_click = co_await page_text("return document.querySelector('.picker-new-btn').textContent;");
  // The click goes to C++ through the channel; the answer is the button's text
  // once the patch it caused (the new-project form opened) has been applied.
  seen->after_click = co_await page_text(
      "const b = document.querySelector('.picker-new-btn');"
      "const changed = new Promise((done) => new MutationObserver(() => done(b.textContent))"
      "  .observe(b, {childList: true, characterData: true, subtree: true}));"
      "b.click();"
      "return await changed;");
  const char* load =
      "return await new Promise((done) => { const i = new Image();"
      " i.onload = () => done(i.naturalWidth + 'x' + i.naturalHeight); i.onerror = () => done('error');"
      " i.src = '%s'; });";
  std::string a = load;
  seen->image = co_await page_text(a.replace(a.find("%s"), 2, image_url));
  std::string b = load;
  seen->missing_image = co_await page_text(b.replace(b.find("%s"), 2, missing_url));

  // The screenshot, once the compositor has shown the page's content.
  std::string shot = std::string(MQ_BUILD_DIR) + "/window-smoke.png";
  seen->screenshot_shows_page = co_await mq::test::save_screenshot_once_shown(seen->window, shot);
  seen->done = true;
  QApplication::quit();
}

TEST(Window, OpensRendersAndAnswers) {
  platform::prepare_web_engine();
  int argc = 1;
  char name[] = "mq_gui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  // The root loads the settings: from a temporary configuration folder.
  mq::test::TempDir home;
  mq::test::ScopedEnv home_env("HOME", home.path().string());
  mq::test::ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / ".config").string());
  mq::test::ScopedEnv data_env("XDG_DATA_HOME", (home.path() / ".local/share").string());
  mq::test::TempDir dir;
  QImage pixels(3, 2, QImage::Format_RGBA8888);
  pixels.fill(Qt::red);
  auto image_path = dir / "en US" / "shot 1.png";
  std::filesystem::create_directories(image_path.parent_path());
  ASSERT_TRUE(pixels.save(QString::fromStdString(image_path.string()), "PNG"));

  Seen seen;
  platform::WebWindow window(mq::window_config(), ui::component(mq::App));
  seen.window = &window;
  window.set_first_render_hook([&] { seen.first_render = true; });
  window.show();
  window.runtime().spawn(drive(&seen, mq::local_image_url(image_path), mq::local_image_url(dir / "none.png")),
                         window.runtime().root_scope());
  QTimer::singleShot(90000, &app, [] { QApplication::quit(); });  // a hung page fails the test instead
  QApplication::exec();

  EXPECT_EQ(window.windowTitle().toStdString(), "Marquelind 0.1.68");
  EXPECT_EQ(window.view()->size(), QSize(1020, 860));
  EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(64, 64)));
  EXPECT_EQ(window.view()->contextMenuPolicy(), Qt::NoContextMenu);
  QStringList menus;
  for (QAction* a : window.menuBar()->actions()) {
    QString line = a->text() + ":";
    for (QAction* item : a->menu()->actions()) line += item->isSeparator() ? QString(" |") : " " + item->text();
    menus << line;
  }
  EXPECT_EQ(menus.join("\n").toStdString(),
            "Window: Full Screen | Hide Hide Others Show All Maximize Minimize Close Window | Exit\n"
            "Edit: Undo Redo | Cut Copy Paste | Select all");
  EXPECT_TRUE(seen.first_render);
  EXPECT_EQ(seen.heading, "Marquelind");
  EXPECT_EQ(seen.before_click, "New Project…");
  EXPECT_EQ(seen.after_click, "Cancel");
  EXPECT_EQ(seen.image, "3x2");
  EXPECT_EQ(seen.missing_image, "error");
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(seen.done);
  EXPECT_TRUE(std::filesystem::exists(std::string(MQ_BUILD_DIR) + "/window-smoke.png"));
}

}  // namespace
