// The window under a virtual display: title, size, icon, the root's first render
// showing the project picker, a click that reaches C++ and comes back as a patch,
// an image under "/localimg/", and a screenshot saved to the build folder.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QWebEngineView>
#include <chrono>
#include <filesystem>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/app/app_root.h"
#include "src/app/local_image.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace {

struct Seen {
  bool screenshot_shows_page = false;
  std::string heading;
  std::string before_click;
  std::string after_click;
  std::string image;
  std::string missing_image;
};

using mq::test::page_text;

ui::Task<void> drive(Seen* seen, platform::WebWindow* window, std::string image_url, std::string missing_url,
                     std::string shot) {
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
  seen->screenshot_shows_page = co_await mq::test::save_screenshot_once_shown(window, shot);
}

TEST(Window, OpensRendersAndAnswers) {
  // The root loads the settings: from a temporary configuration folder.
  mq::test::TestHome home;
  mq::test::WebEngineApp app;
  mq::test::TempDir dir;
  QImage pixels(3, 2, QImage::Format_RGBA8888);
  pixels.fill(Qt::red);
  auto image_path = dir / "en US" / "shot 1.png";
  std::filesystem::create_directories(image_path.parent_path());
  ASSERT_TRUE(pixels.save(QString::fromStdString(image_path.string()), "PNG"));

  Seen seen;
  const std::string shot = mq::test::shot_path("window-smoke.png");
  mq::test::TestWindow test_window(ui::component(mq::App));
  const mq::test::Drive look = [&](platform::WebWindow* window) {
    return drive(&seen, window, mq::local_image_url(image_path), mq::local_image_url(dir / "none.png"), shot);
  };
  const mq::test::WindowRun ran = test_window.run(look, std::chrono::seconds(90));
  platform::WebWindow& window = test_window.window();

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
  EXPECT_TRUE(ran.first_render);
  EXPECT_EQ(seen.heading, "Marquelind");
  EXPECT_EQ(seen.before_click, "New Project…");
  EXPECT_EQ(seen.after_click, "Cancel");
  EXPECT_EQ(seen.image, "3x2");
  EXPECT_EQ(seen.missing_image, "error");
  EXPECT_TRUE(seen.screenshot_shows_page);
  EXPECT_TRUE(ran.done);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
