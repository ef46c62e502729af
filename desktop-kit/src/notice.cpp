/*
 * Finds the one message to show in the window: notice_task waits, downloads a JSON notice, has it
 * parsed, filters it by application and by the user's dismissals, and hands the result to a
 * signal. Failures along the way become an empty optional, so a bad download or file ends as no
 * notice rather than an error. Dismissed ids live in a local JSON array, which dismiss_notice
 * extends and notice_task reads just before filtering.
 */
#include "desktop-kit/src/notice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "desktop-kit/src/http.h"
#include "desktop-kit/src/services.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

std::string notice_base() { return mq::env_text("ORTAVELA_NOTICE_BASE").value_or(std::string(kMakerSite)); }

// A string member that may be missing or null; false when it has another type.
bool optional_text(const mq::Json& object, const char* key, std::optional<std::string>& out) {
  // A missing or null member leaves out untouched and still counts as success, so a caller that
  // needs the member must check out as well.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

// The id and the text are required, the rest may be missing or null. One member of the wrong type
// rejects the whole notice.
std::optional<Notice> parse_notice(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& v = *parsed;
  std::optional<std::string> id, body;
  Notice notice;
  if (!optional_text(v, "id", id) || !optional_text(v, "text", body) || !id || !body) return std::nullopt;
  notice.id = std::move(*id);
  notice.text = std::move(*body);
  if (!optional_text(v, "link_text", notice.link_text) || !optional_text(v, "url", notice.url)) return std::nullopt;
  if (auto apps = v.find("apps"); apps != v.end() && !apps->is_null()) {
    if (!apps->is_array()) return std::nullopt;
    // An empty array is kept as a present but empty list, which matches no application, unlike a
    // missing one, which matches them all.
    std::vector<std::string> ids;
    for (const auto& a : *apps) {
      if (!a.is_string()) return std::nullopt;
      ids.push_back(a.get<std::string>());
    }
    notice.apps = std::move(ids);
  }
  return notice;
}

std::string app_notice_url(std::string_view app_id) {
  return notice_base() + "/downloads/" + std::string(app_id) + "/notice.json";
}

std::string shared_notice_url() { return notice_base() + "/downloads/notice.json"; }

// The address is taken by value because the coroutine runs on after the caller's string may be
// gone.
ui::Task<std::optional<Notice>> fetch_notice(std::string url) {
  auto request = kit_get_with(service_app(), std::move(url), "notice", std::chrono::seconds(5));
  auto body = co_await std::move(request);
  if (!body) co_return std::nullopt;
  co_return parse_notice(*body);
}

std::optional<Notice> visible_notice(const Notice& notice, std::string_view app_id, std::string_view app_name,
                                     const std::vector<std::string>& dismissed) {
  if (notice.apps && std::find(notice.apps->begin(), notice.apps->end(), app_id) == notice.apps->end()) {
    return std::nullopt;
  }
  if (std::find(dismissed.begin(), dismissed.end(), notice.id) != dismissed.end()) return std::nullopt;
  // Works on a copy and replaces "{app}" in the text alone; the id stays as received, so that it
  // matches when dismissed.
  Notice shown = notice;
  shown.text = mq::replace_all(notice.text, "{app}", app_name);
  return shown;
}

std::optional<fs::path> dismissed_notices_path() {
  auto dir = ortavela_dir();
  if (!dir) return std::nullopt;
  return *dir / "dismissed-notices.json";
}

std::vector<std::string> load_dismissed_notices() {
  auto path = dismissed_notices_path();
  if (!path) return {};
  auto text = mq::read_utf8_file(*path);
  if (!text) return {};
  auto parsed = mq::parse_json_strict(*text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& item : *parsed) {
    // One item that is not a string makes the whole list count as empty.
    if (!item.is_string()) return {};
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

void dismiss_notice(const std::string& id) {
  auto ids = load_dismissed_notices();
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  ids.push_back(id);
  auto path = dismissed_notices_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  (void)mq::write_file_atomic(*path, mq::dump_compact(mq::Json(ids)));
}

ui::Task<void> notice_task(ui::Signal<std::optional<Notice>> notice) {
  co_await ui::sleep(std::chrono::seconds(4));
  std::optional<Notice> result;
  const KitApp* app = service_app();
  if (!std::getenv("DISABLE_UPDATE_CHECK") && app) {
    auto own = fetch_notice(app_notice_url(app->id));
    auto found = co_await std::move(own);
    // The shared notice is asked for only when the application's own is missing or unreadable. An
    // own notice that is then filtered out does not bring the shared one back.
    if (!found) {
      auto shared = fetch_notice(shared_notice_url());
      found = co_await std::move(shared);
    }
    if (found) result = visible_notice(*found, app->id, app->name, load_dismissed_notices());
  }
  notice.set(std::move(result));
}

}  // namespace kit
