// What the window tests do in the page: run a script and read its result, wait
// for an answer, click, read texts, go to a step of the project view, and save a
// screenshot once the compositor shows the page's content.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWebEngineView>

#include <chrono>
#include <functional>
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

// Asks `script` again, 20 ms apart and at most `tries` times, until it answers
// `expected`; false when it never did.
inline ui::Task<bool> page_until(std::string script, std::string expected = "true", int tries = 250) {
  for (int i = 0; i < tries; ++i) {
    if (co_await page_text(script) == expected) co_return true;
    co_await ui::sleep(std::chrono::milliseconds(20));
  }
  co_return false;
}

// A script that gives the text of the first element matching `selector`, "<none>"
// when there is none.
inline std::string text_of(const std::string& selector) {
  return "const e = document.querySelector('" + selector + "'); return e ? e.textContent : '<none>';";
}

// The text of the first element matching `selector`, "<none>" when there is none.
inline ui::Task<std::string> read_text(std::string selector) { return page_text(text_of(selector)); }

// Clicks the first element matching `selector`: "ok", or the page's error.
inline ui::Task<std::string> click(std::string selector) {
  return page_text("document.querySelector('" + selector + "').click(); return 'ok';");
}

// Clicks the project view's sidebar entry titled `title`, unless it is the current
// step already, and waits until the page marks it current (and, when `also` is
// given, holds an element matching it): the click has gone to C++ and come back as
// the patch that shows the step. Gives the current step's title, "<no entry>" when
// the sidebar has no such entry.
inline ui::Task<std::string> go_to_step(std::string title, std::string also = "") {
  const std::string there = also.empty() ? "true" : "!!document.querySelector('" + also + "')";
  return page_text(
      "const entry = [...document.querySelectorAll('.ws-nav button.ws-step')]"
      "  .find((b) => b.querySelector('.ws-step-label').textContent === '" + title + "');"
      "if (!entry) return '<no entry>';"
      "const current = () => { const a = document.querySelector('.ws-nav [aria-current=\"step\"] .ws-step-label');"
      "  return a ? a.textContent : ''; };"
      "const shown = () => current() === '" + title + "' && " + there + ";"
      "if (shown()) return current();"
      "const ready = new Promise((done) => {"
      "  const watch = new MutationObserver(() => { if (shown()) { watch.disconnect(); done(); } });"
      "  watch.observe(document.body, {childList: true, attributes: true, characterData: true, subtree: true});"
      "});"
      "entry.click();"
      "await ready;"
      "return current();");
}

// Whether the grab of the view holds, in its upper half, pixels other than the
// background at its bottom-right corner: the page's content, not an empty page.
inline bool content_in_upper_half(const QImage& view) {
  const QColor background = view.pixelColor(view.width() - 1, view.height() - 1);
  for (int y = 0; y < view.height() / 2; y += 2) {
    for (int x = 0; x < view.width(); x += 2) {
      if (view.pixelColor(x, y) != background) return true;
    }
  }
  return false;
}

// Waits (up to about 100 frames) until `shown` holds for a settled grab of the view, then
// saves a screenshot of the whole window to `path`. True when it held.
inline ui::Task<bool> save_screenshot_once(platform::WebWindow* window, std::string path,
                                           std::function<bool(const QImage&)> shown) {
  // Taken once two grabs in a row are the same and show the content, so that a
  // page still being painted after a step change is not what gets saved.
  bool seen = false;
  QImage previous;
  for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
    co_await page_text("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    co_await ui::sleep(std::chrono::milliseconds(20));
    QImage view = window->view()->grab().toImage();
    seen = shown(view) && view == previous;
    previous = std::move(view);
  }
  window->grab().save(QString::fromStdString(path), "PNG");
  co_return seen;
}

// Saves a screenshot of the whole window to `path` once the page's content shows
// (content_in_upper_half). True when it was seen.
inline ui::Task<bool> save_screenshot_once_shown(platform::WebWindow* window, std::string path) {
  return save_screenshot_once(window, std::move(path), content_in_upper_half);
}

}  // namespace mq::test
