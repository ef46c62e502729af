// The telemetry folder and its state file, telemetry.json: consent, whether the
// user was told, the install id, the first day seen and the milestones reached.
// A file that cannot be read gives the defaults; a failed write is ignored.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

namespace fs = std::filesystem;

// The files of the telemetry folder.
inline constexpr const char* kStateFile = "telemetry.json";
inline constexpr const char* kQueueFile = "events.jsonl";

// telemetry.json.
struct TelemetryState {
  std::optional<bool> consent;
  bool informed = false;
  std::string install_id;
  std::string first_seen;  // YYYY-MM-DD
  std::vector<std::string> milestones;
  friend bool operator==(const TelemetryState&, const TelemetryState&) = default;
};

// Held by every read-change-write of the telemetry files.
std::mutex& telemetry_lock();

// The telemetry folder; nothing when the kit is not initialised.
std::optional<fs::path> telemetry_dir();

TelemetryState load_telemetry_state(const fs::path& dir);
// Creates the folder and replaces telemetry.json; failures are ignored.
void save_telemetry_state(const fs::path& dir, const TelemetryState& state);
// The state's text as written: pretty, two-space indent, no final line feed.
std::string telemetry_state_text(const TelemetryState& state);
// The state read from a file's text; the defaults for anything unreadable.
TelemetryState parse_telemetry_state(std::string_view text);

// The user's answer, when there is one.
std::optional<bool> telemetry_consent();
// Consent given, or no answer yet but told, and not opted out.
bool telemetry_enabled();
// Records the answer; a "no" also deletes the queue.
void set_telemetry_consent(bool yes);
void mark_telemetry_informed();

}  // namespace kit
