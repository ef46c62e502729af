// The update check: the manifest "latest.json" on the maker's web server, the
// choice of a download for this computer, the task that looks soon after start and
// then about once a day, and the record an in-place installation leaves for the
// next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

struct AppVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const AppVersion&, const AppVersion&) = default;
};

// An offered update. Without a digest the url is the application's page.
struct UpdateOffer {
  std::string version;
  std::string tag;
  std::string url;
  std::string sha256;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// "1.2.3", "v1.2.3", "1.2.3-beta", "1.2.3+build"; nothing for fewer than three numbers.
std::optional<AppVersion> parse_app_version(std::string_view text);

// The offer a manifest makes to the running version on this system and
// processor; nothing when it is unreadable or not newer.
std::optional<UpdateOffer> pick_update_offer(std::string_view manifest, std::string_view running, std::string_view os,
                                             std::string_view arch, std::string_view app_page);

// The name a download is stored under: the URL's last path part, or "update".
std::string download_file_name(std::string_view url);

// The running program when a download of `url` can replace it in place: an
// ".exe" installer, and an uninstaller ("unins*.exe") beside the program.
std::optional<std::filesystem::path> self_update_target(std::string_view url);
// The same test for a given program path.
std::optional<std::filesystem::path> self_update_target_for(std::string_view url,
                                                            const std::optional<std::filesystem::path>& program);

bool can_install_in_place(const UpdateOffer& offer);

// While alive, self_update_target looks beside `program` instead of the running
// program (nothing: no program known), so tests can offer an in-place install.
class ScopedRunningProgram {
 public:
  explicit ScopedRunningProgram(std::optional<std::filesystem::path> program);
  ~ScopedRunningProgram();
  ScopedRunningProgram(const ScopedRunningProgram&) = delete;
  ScopedRunningProgram& operator=(const ScopedRunningProgram&) = delete;

 private:
  std::optional<std::optional<std::filesystem::path>> previous_;
};

// ORTAVELA_UPDATE_URL when set, else "/downloads/<id>/latest/latest.json" on the
// maker's web server.
std::string manifest_url(std::string_view app_id);
// "/en/apps/<id>" on the maker's web server.
std::string app_page_url(std::string_view app_id);

// The offer found now, or nothing (disabled, no kit record, no reply, nothing newer).
ui::Task<std::optional<UpdateOffer>> check_for_update();

// Checks after 3 s, then wakes every hour and checks again once a day has passed
// on the wall clock (or the clock went back). A version is offered once per task.
ui::Task<void> update_check_task(std::function<void(std::string)> on_update_offered, ui::Signal<bool> telemetry_on,
                                 ui::Signal<bool> in_place, ui::Signal<std::optional<UpdateOffer>> offer);

// ortavela/updates/<id>.txt in the local application-data folder.
std::optional<std::filesystem::path> update_record_path();
// What the record of an in-place installation says went wrong, read once (the
// file is deleted); nothing when there is no record or the update took place.
std::optional<std::string> read_update_record();

}  // namespace kit
