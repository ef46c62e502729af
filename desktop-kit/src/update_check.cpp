/*
 * Finds out whether a newer version is published and turns the answer into an offer.
 * update_check_task drives it: check_for_update fetches the manifest, pick_update_offer compares
 * versions and chooses an artifact, and the result goes to the signals together with the verdict
 * of can_install_in_place. Parsing is strict and reports failure as an empty optional, so a bad
 * manifest looks the same as no update. read_update_record stands apart: it reads back what an
 * earlier installation left and compares it with the version now running.
 */
#include "desktop-kit/src/update_check.h"

#include <chrono>
#include <map>
#include <vector>

#include "desktop-kit/src/event_queue.h"
#include "desktop-kit/src/http.h"
#include "desktop-kit/src/links.h"
#include "desktop-kit/src/services.h"
#include "src/core/civil_time.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnfinishedUpdate = "the update didn't finish after the app quit";

// `sha256` is empty when the manifest gives none, and can_install_in_place then refuses the offer.
struct Artifact {
  std::string url;
  std::string sha256;
};
using ArtifactMap = std::map<std::string, Artifact>;

struct LatestJson {
  std::string version;
  std::string tag;
  std::map<std::string, ArtifactMap> platforms;  // "windows", "macos", "linux"
};

// Takes decimal digits after at most one leading '+'. The range test runs after each digit, so
// `value` is at most 0xFFFFFFFF before the next multiplication and the 64-bit arithmetic can't
// wrap: "4294967295" passes, "4294967296" gives nothing.
std::optional<std::uint32_t> parse_version_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A missing key and a value of the wrong type both return nothing; only the second clears `ok`.
// The flag is never set back to true here, so a caller can share one across several calls and must
// test it before using a default from value_or.
std::optional<std::string> optional_string(const mq::Json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// One malformed entry under a known system rejects the whole manifest, while other systems'
// entries aren't looked at. Only "version" and each artifact's "url" are required.
std::optional<LatestJson> parse_latest_json(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& v = *parsed;
  bool ok = true;
  LatestJson latest;
  auto version = optional_string(v, "version", ok);
  if (!version || !ok) return std::nullopt;
  latest.version = *version;
  latest.tag = optional_string(v, "tag", ok).value_or("");
  if (!ok) return std::nullopt;
  if (auto p = v.find("platforms"); p != v.end()) {
    if (!p->is_object()) return std::nullopt;
    for (const char* os : {"windows", "macos", "linux"}) {
      auto m = p->find(os);
      if (m == p->end()) continue;
      if (!m->is_object()) return std::nullopt;
      ArtifactMap& map = latest.platforms[os];
      for (const auto& [key, item] : m->items()) {
        if (!item.is_object()) return std::nullopt;
        auto url = optional_string(item, "url", ok);
        if (!url || !ok) return std::nullopt;
        map[key] = Artifact{*url, optional_string(item, "sha256", ok).value_or("")};
        if (!ok) return std::nullopt;
      }
    }
  }
  return latest;
}

// Tries the package kinds in the caller's order, then the processor's names as whole keys, then as
// parts of keys. With "aarch64" and a key "linux-arm64", the whole-key pass finds nothing and the
// second pass matches on "arm64". The result points into `map` and is good only as long as the map
// is.
const Artifact* choose_download(const ArtifactMap& map, const std::vector<std::string_view>& kinds,
                                std::string_view arch) {
  for (auto kind : kinds) {
    if (auto it = map.find(std::string(kind)); it != map.end()) return &it->second;
  }
  std::vector<std::string_view> names;
  if (arch == "x86_64") {
    names = {"x86_64", "amd64", "x64"};
  } else if (arch == "aarch64") {
    names = {"aarch64", "arm64"};
  }
  if (!names.empty()) {
    for (auto name : names) {
      if (auto it = map.find(std::string(name)); it != map.end()) return &it->second;
    }
    for (auto name : names) {
      for (const auto& [key, artifact] : map) {
        if (key.find(name) != std::string::npos) return &artifact;
      }
    }
  } else if (auto it = map.find(std::string(arch)); it != map.end()) {
    return &it->second;
  }
  if (map.size() == 1) return &map.begin()->second;
  return nullptr;
}

// The program a test put in place; unset: the running one.
std::optional<std::optional<fs::path>>& program_override() {
  static std::optional<std::optional<fs::path>> program;
  return program;
}

std::optional<fs::path> running_program() {
  if (program_override()) return *program_override();
  return mq::running_executable();
}

}  // namespace

std::optional<AppVersion> parse_app_version(std::string_view text) {
  while (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  auto pieces = mq::split(text, '.');
  if (pieces.size() < 3) return std::nullopt;
  auto patch_text = pieces[2];
  // "1.2.3-beta.4" splits into "1", "2", "3-beta" and "4"; the cut leaves "3" and the fourth piece
  // is ignored. A pre-release therefore compares equal to its release.
  if (auto cut = patch_text.find_first_of("-+"); cut != std::string_view::npos) patch_text = patch_text.substr(0, cut);
  auto major = parse_version_number(pieces[0]);
  auto minor = parse_version_number(pieces[1]);
  auto patch = parse_version_number(patch_text);
  if (!major || !minor || !patch) return std::nullopt;
  return AppVersion{*major, *minor, *patch};
}

std::optional<UpdateOffer> pick_update_offer(std::string_view manifest, std::string_view running, std::string_view os,
                                             std::string_view arch, std::string_view app_page) {
  auto latest = parse_latest_json(manifest);
  if (!latest) return std::nullopt;
  auto offered = parse_app_version(latest->version);
  auto current = parse_app_version(running);
  // The parts compare as numbers, so 1.10.0 is newer than 1.9.9. An equal version makes no offer.
  if (!offered || !current || !(*offered > *current)) return std::nullopt;

  const Artifact* download = nullptr;
  std::vector<std::string_view> kinds;
  if (os == "windows") kinds = {"msi", "exe", "exe_or_msi"};
  if (os == "macos") kinds = {"dmg"};
  if (os == "linux") kinds = {"appimage", "deb", "tarball"};
  if (!kinds.empty()) {
    static const ArtifactMap empty;
    auto it = latest->platforms.find(std::string(os));
    // Both arms are lvalues, so no map is copied and `download` points into `latest`, which lives
    // until the function returns.
    download = choose_download(it == latest->platforms.end() ? empty : it->second, kinds, arch);
  }
  if (download && download->url.empty()) download = nullptr;

  // The offer starts out as the application's page with no digest and stays so when no artifact
  // fits, so the user still hears of the version.
  UpdateOffer offer{latest->version, latest->tag, std::string(app_page), ""};
  if (download) {
    // A download address that already carries a query gets the marker as one more parameter.
    const char* joint = download->url.find('?') == std::string::npos ? "?" : "&";
    offer.url = download->url + joint + "src=updater";
    offer.sha256 = download->sha256;
  }
  return offer;
}

std::string download_file_name(std::string_view url) {
  // pick_update_offer appends a query, so it has to go first: ".../App.exe?src=updater" becomes
  // "App.exe".
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  auto slash = url.rfind('/');
  auto name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The name is joined to a folder path later, so drive or stream colons, backslashes, ".." and
  // hidden names are refused. The substitute "update" has no extension, which also makes
  // self_update_target_for return nothing.
  if (name.empty() || name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name[0] == '.') {
    return "update";
  }
  return std::string(name);
}

std::optional<fs::path> self_update_target_for(std::string_view url, const std::optional<fs::path>& program) {
  auto name = download_file_name(url);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || mq::ascii_lower(name.substr(dot + 1)) != "exe") return std::nullopt;
  if (!program || !program->has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(program->parent_path(), ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Names are compared in lower case, so "Unins000.EXE" counts too. A folder that can't be
    // listed gives nothing.
    auto file = mq::ascii_lower(it->path().filename().string());
    if (mq::starts_with(file, "unins") && mq::ends_with(file, ".exe")) return program;
  }
  return std::nullopt;
}

std::optional<fs::path> self_update_target(std::string_view url) { return self_update_target_for(url, running_program()); }

ScopedRunningProgram::ScopedRunningProgram(std::optional<fs::path> program) : previous_(program_override()) {
  // Even an empty `program` fills the outer optional, so running_program then returns nothing
  // instead of asking for the real executable.
  program_override() = std::move(program);
}

// Putting back the saved value, not clearing it, lets these objects nest when they are destroyed
// in reverse order.
ScopedRunningProgram::~ScopedRunningProgram() { program_override() = previous_; }

// The digest is required because install_update_for compares against it, and an empty one could
// never match.
bool can_install_in_place(const UpdateOffer& offer) {
  return !offer.sha256.empty() && is_shell_safe(offer.url) && mq::starts_with(mq::ascii_lower(offer.url), "https://") &&
         self_update_target(offer.url).has_value();
}

std::string manifest_url(std::string_view app_id) {
  if (auto url = mq::env_text("ORTAVELA_UPDATE_URL")) return *url;
  return std::string(kMakerSite) + "/downloads/" + std::string(app_id) + "/latest/latest.json";
}

std::string app_page_url(std::string_view app_id) { return std::string(kMakerSite) + "/en/apps/" + std::string(app_id); }

ui::Task<std::optional<UpdateOffer>> check_for_update() {
  const KitApp* app = service_app();
  // The variable only has to exist; an empty value or "0" disables the check as well.
  if (std::getenv("DISABLE_UPDATE_CHECK") || !app) co_return std::nullopt;
  auto request = kit_get_with(app, manifest_url(app->id), "updater", std::chrono::seconds(5));
  auto body = co_await std::move(request);
  if (!body) co_return std::nullopt;
  co_return pick_update_offer(*body, app->version, kKitOs, kKitArch, app_page_url(app->id));
}

ui::Task<void> update_check_task(std::function<void(std::string)> on_update_offered, ui::Signal<bool> telemetry_on,
                                 ui::Signal<bool> in_place, ui::Signal<std::optional<UpdateOffer>> offer) {
  std::optional<std::string> last_offered;
  co_await ui::sleep(std::chrono::seconds(3));
  for (;;) {
    auto check = check_for_update();
    auto found = co_await std::move(check);
    if (found && found->version != last_offered) {
      last_offered = found->version;
      // A callback takes the place of the telemetry event; the event is recorded only when there
      // is no callback and telemetry is on.
      if (on_update_offered) {
        on_update_offered(found->version);
      } else if (telemetry_on.peek()) {
        record_event(UpdateOffered{found->version});
      }
      // Set before `offer`, so whoever reacts to the new offer already finds the matching flag. It
      // also has to come before `*found` is moved from.
      in_place.set(can_install_in_place(*found));
      offer.set(std::move(*found));
    }
    // Taken after failed checks too, so a failure isn't retried before the next day's check.
    const std::int64_t checked_at = mq::now_unix();
    for (;;) {
      co_await ui::sleep(std::chrono::seconds(3600));
      const std::int64_t now = mq::now_unix();
      // Without the second test, a clock set back would delay the next check until it had caught
      // up again.
      if (now - checked_at >= 86400 || now < checked_at) break;
    }
  }
}

std::optional<fs::path> update_record_path() {
  const KitApp* app = service_app();
  if (!app) return std::nullopt;
  auto dir = ortavela_dir();
  if (!dir) return std::nullopt;
  return *dir / "updates" / (std::string(app->id) + ".txt");
}

std::optional<std::string> read_update_record() {
  auto path = update_record_path();
  if (!path) return std::nullopt;
  auto text = mq::read_utf8_file(*path);
  if (!text) return std::nullopt;
  std::error_code ec;
  // Deleted before the text is judged, so an unreadable or outdated record isn't met again at the
  // next start.
  fs::remove(*path, ec);
  const KitApp* app = service_app();
  if (!app) return std::nullopt;
  auto lines = mq::split(*text, '\n');
  for (auto& line : lines) {
    // The setup script may have added its line with a Windows line end, and the '\r' would
    // otherwise end up in the message.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  if (text->empty() || lines.empty()) return std::nullopt;
  auto recorded = parse_app_version(lines[0]);
  auto running = parse_app_version(app->version);
  // Running the recorded version or a newer one means that the update took place, whatever the
  // second line says.
  if (!recorded || !running || *running >= *recorded) return std::nullopt;
  // "1.3.0\n" holds only the version and an empty rest, so the general sentence is returned. With
  // "the setup stopped with code 5" on the second line, that line is returned.
  if (lines.size() >= 2 && !(lines.size() == 2 && lines[1].empty())) return std::string(lines[1]);
  return std::string(kUnfinishedUpdate);
}

}  // namespace kit
