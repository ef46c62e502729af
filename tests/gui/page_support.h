// What the window tests do in the page: run a script and read its result, and
// save a screenshot once the compositor shows the page's content.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWebEngineView>

#include <chrono>
#include <string>

#include "platform/qt/web_window.h"
#include "ui/async.h"

namespace mq::test {

// Runs `script` in the page and gives its result as text ("error: …" on failure).
inline ui::Task<std::string> page_text(std::string script) {
  auto result = co_await ui::eval_js(std::move(script)).result();
  if (!result) co_return "error: " + result.error();
  co_return result->is_string() ? result->get<std::string>() : result->dump();
}

// Waits (up to about 100 frames) until the view holds, in its upper half, pixels
// other than the background at its bottom-right corner, then saves a screenshot of
// the whole window to `path`. True when the page's content was seen.
inline ui::Task<bool> save_screenshot_once_shown(platform::WebWindow* window, std::string path) {
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    co_await page_text("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    co_await ui::sleep(std::chrono::milliseconds(20));
    const QImage view = window->view()->grab().toImage();
    const QColor background = view.pixelColor(view.width() - 1, view.height() - 1);
    for (int y = 0; y < view.height() / 2 && !shown; y += 2) {
      for (int x = 0; x < view.width(); x += 2) {
        if (view.pixelColor(x, y) != background) {
          shown = true;
          break;
        }
      }
    }
  }
  window->grab().save(QString::fromStdString(path), "PNG");
  co_return shown;
}

}  // namespace mq::test
