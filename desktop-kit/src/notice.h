// Remote notices: a short message from the maker, fetched once a few seconds
// after the window opens (the application's own notice, else the shared one),
// shown unless it is meant for other applications or was dismissed for good.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

struct Notice {
  std::string id;
  std::string text;  // "{app}" stands for the application's display name
  std::optional<std::string> link_text;
  std::optional<std::string> url;
  std::optional<std::vector<std::string>> apps;  // absent: every application
  friend bool operator==(const Notice&, const Notice&) = default;
};

// A notice file's content; nothing when it is not a readable notice.
std::optional<Notice> parse_notice(std::string_view text);

// "/downloads/<id>/notice.json" and "/downloads/notice.json" on the maker's web
// server, or under ORTAVELA_NOTICE_BASE when that is set (tests use it).
std::string app_notice_url(std::string_view app_id);
std::string shared_notice_url();

ui::Task<std::optional<Notice>> fetch_notice(std::string url);

// The notice ready to show, or nothing when it is meant for other applications or
// was dismissed.
std::optional<Notice> visible_notice(const Notice& notice, std::string_view app_id, std::string_view app_name,
                                     const std::vector<std::string>& dismissed);

// ortavela/dismissed-notices.json in the local application-data folder.
std::optional<std::filesystem::path> dismissed_notices_path();
std::vector<std::string> load_dismissed_notices();
// Remembers the id for good; failures are ignored.
void dismiss_notice(const std::string& id);

// Waits 4 s, fetches once and sets `notice` to what is to be shown (or nothing).
ui::Task<void> notice_task(ui::Signal<std::optional<Notice>> notice);

}  // namespace kit
