/*
 * Keeps the telemetry consent, the installation's identity and its milestones in a per-application
 * state file. The consent queries load the file afresh on each call, so a saved change shows at
 * the next query with no cached copy to refresh. The setters hold one shared mutex from load to
 * save; loading and saving take no lock themselves, so other code that changes the state needs to
 * hold it too.
 */
#include "desktop-kit/src/telemetry_state.h"

#include "desktop-kit/src/opt_outs.h"
#include "desktop-kit/src/services.h"
#include "src/core/files.h"
#include "src/core/json.h"

namespace kit {

namespace {

using mq::Json;

}  // namespace

std::mutex& telemetry_lock() {
  // Never freed, so threads still running during static destruction can lock it.
  static auto* m = new std::mutex();
  return *m;
}

std::optional<fs::path> telemetry_dir() {
  const KitApp* app = service_app();
  if (!app) return std::nullopt;
  auto base = ortavela_dir().value_or(fs::path(".") / "ortavela");
  return base / "telemetry" / std::string(app->data_name);
}

TelemetryState parse_telemetry_state(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed) return {};
  const Json& v = *parsed;
  TelemetryState s;
  // Stores one field by its position and reports whether the type fits. A failure may leave s
  // partly filled, so the callers return defaults instead of s.
  auto take = [&s](int index, const Json& item) -> bool {
    switch (index) {
      case 0:
        // Null means no choice has been made; the other fields refuse null.
        if (item.is_null()) return true;
        if (!item.is_boolean()) return false;
        s.consent = item.get<bool>();
        return true;
      case 1:
        if (!item.is_boolean()) return false;
        s.informed = item.get<bool>();
        return true;
      case 2:
        if (!item.is_string()) return false;
        s.install_id = item.get<std::string>();
        return true;
      case 3:
        if (!item.is_string()) return false;
        s.first_seen = item.get<std::string>();
        return true;
      case 4:
        if (!item.is_array()) return false;
        for (const auto& m : item) {
          if (!m.is_string()) return false;
          s.milestones.push_back(m.get<std::string>());
        }
        return true;
    }
    return true;
  };
  // The order must match the case numbers above, which also serve the array form.
  static const char* keys[] = {"consent", "informed", "install_id", "first_seen", "milestones"};
  if (v.is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = v.find(keys[i]);
      if (it != v.end() && !take(i, *it)) return {};
    }
    return s;
  }
  // Array form: [null, true, "x"] leaves consent unset, sets informed and install_id, and keeps
  // the defaults for the rest.
  if (v.is_array()) {
    if (v.size() > 5) return {};
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!take(static_cast<int>(i), v[i])) return {};
    }
    return s;
  }
  return {};
}

std::string telemetry_state_text(const TelemetryState& state) {
  Json j = Json::object();
  j["consent"] = state.consent ? Json(*state.consent) : Json(nullptr);
  j["informed"] = state.informed;
  j["install_id"] = state.install_id;
  j["first_seen"] = state.first_seen;
  if (!state.milestones.empty()) j["milestones"] = state.milestones;
  return mq::dump_pretty(j);
}

TelemetryState load_telemetry_state(const fs::path& dir) {
  auto text = mq::read_utf8_file(dir / kStateFile);
  if (!text) return {};
  return parse_telemetry_state(*text);
}

void save_telemetry_state(const fs::path& dir, const TelemetryState& state) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  (void)mq::write_file_atomic(dir / kStateFile, telemetry_state_text(state));
}

std::optional<bool> telemetry_consent() {
  auto dir = telemetry_dir();
  if (!dir) return std::nullopt;
  return load_telemetry_state(*dir).consent;
}

bool telemetry_enabled() {
  auto dir = telemetry_dir();
  if (!dir) return false;
  auto state = load_telemetry_state(*dir);
  // An explicit choice wins: with consent false and informed true the result is false; with
  // consent unset, informed decides.
  bool wanted = state.consent ? *state.consent : state.informed;
  return wanted && !telemetry_opted_out();
}

void set_telemetry_consent(bool yes) {
  auto dir = telemetry_dir();
  if (!dir) return;
  std::lock_guard lock(telemetry_lock());
  auto state = load_telemetry_state(*dir);
  state.consent = yes;
  save_telemetry_state(*dir, state);
  // Refusal also discards events already queued, still under the lock; an absent file is no error.
  if (!yes) {
    std::error_code ec;
    fs::remove(*dir / kQueueFile, ec);
  }
}

void mark_telemetry_informed() {
  auto dir = telemetry_dir();
  if (!dir) return;
  std::lock_guard lock(telemetry_lock());
  auto state = load_telemetry_state(*dir);
  if (state.informed) return;
  state.informed = true;
  save_telemetry_state(*dir, state);
}

}  // namespace kit
