// The kit's anonymous usage telemetry: the state file and the queue of event
// lines in the local folder ortavela/telemetry/<data_name>, the opt-out
// variables, consent, recording events, and the task that sends the queue to the
// maker's ping endpoint in batches.
//
// Nothing here reports an error: a file that cannot be read gives the defaults,
// and a failed write or request leaves things as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

namespace fs = std::filesystem;

// A new event is dropped while events.jsonl is larger than this.
inline constexpr std::uintmax_t kQueueLimitBytes = 262143;
// A batch: at most this many lines, and beyond the first line at most this many
// bytes of line text (each line counted with its line feed).
inline constexpr std::size_t kBatchMaxLines = 200;
inline constexpr std::size_t kBatchMaxBytes = 4000;

// telemetry.json.
struct TelemetryState {
  std::optional<bool> consent;
  bool informed = false;
  std::string install_id;
  std::string first_seen;  // YYYY-MM-DD
  std::vector<std::string> milestones;
  friend bool operator==(const TelemetryState&, const TelemetryState&) = default;
};

// One line of events.jsonl.
struct EventLine {
  std::string n;                      // event name
  std::uint64_t t = 0;                // Unix seconds
  std::string l;                      // launch id
  std::string av;                     // application version
  std::map<std::string, std::string> p;  // properties, in byte order
  friend bool operator==(const EventLine&, const EventLine&) = default;
};

struct EventBatch {
  std::vector<EventLine> lines;
  std::string install_id;
};

struct PropText {
  std::string value;
};
struct PropFlag {
  bool value = false;
};
struct PropCount {
  std::uint32_t value = 0;
};
using PropValue = std::variant<PropText, PropFlag, PropCount>;

// What kit code records.
struct AppStarted {};
struct AppInstalled {};
struct UpdateOffered {
  std::string version;
};
struct UpdateClicked {
  std::string version;
};
struct CustomEvent {
  std::string name;
  std::vector<std::pair<std::string, PropValue>> props;
};
struct Milestone {
  std::string name;
};
using TelemetryEvent = std::variant<AppStarted, AppInstalled, UpdateOffered, UpdateClicked, CustomEvent, Milestone>;

// Bytes as lower-case hexadecimal, two digits each.
std::string hex_lower(std::string_view bytes);
// `count` bytes from the operating system's cryptographic generator.
std::string random_bytes(std::size_t count);
// 32 hexadecimal digits made once per process; on every line the process records.
const std::string& launch_id();

// The telemetry folder; nothing when the kit is not initialised.
std::optional<fs::path> telemetry_dir();

TelemetryState load_telemetry_state(const fs::path& dir);
// Creates the folder and replaces telemetry.json; failures are ignored.
void save_telemetry_state(const fs::path& dir, const TelemetryState& state);
// The state's text as written: pretty, two-space indent, no final line feed.
std::string telemetry_state_text(const TelemetryState& state);
// The state read from a file's text; the defaults for anything unreadable.
TelemetryState parse_telemetry_state(std::string_view text);

std::optional<bool> telemetry_consent();
bool telemetry_enabled();
void set_telemetry_consent(bool yes);
void mark_telemetry_informed();

std::vector<std::string> opt_out_env_names();
bool telemetry_opted_out();
// The login shell's values of the opt-out variables: set once per process; until
// then telemetry counts as opted out.
void set_login_env_values(std::map<std::string, std::string> values);
bool login_env_values_set();
// Forgets the login shell's values and the app_started flag (tests only).
void reset_telemetry_process_state();

// Asks the login shell named by SHELL for the variables that it sets; names it
// leaves unset are missing from the map. Empty when there is no usable shell.
std::map<std::string, std::string> login_shell_env(const std::vector<std::string>& names);
// The same with a given shell.
std::map<std::string, std::string> login_shell_env_with(const std::string& shell,
                                                       const std::vector<std::string>& names);
// The command given to the login shell, and what is read back from its output.
std::string login_env_command(const std::vector<std::string>& names);
std::map<std::string, std::string> login_env_from_output(std::string_view output,
                                                        const std::vector<std::string>& names);

void record_event(const TelemetryEvent& event);
EventLine event_line(const TelemetryEvent& event, std::uint64_t seconds);

std::string safe_prop_value(std::string_view text);
std::optional<std::int64_t> days_from_date_text(std::string_view text);
// YYYY-MM-DDTHH:MM:SSZ.
std::string utc_timestamp(std::uint64_t seconds);
// YYYY-MM-DD.
std::string utc_date(std::uint64_t seconds);

std::string line_json_text(const EventLine& line);
std::optional<EventLine> parse_event_line(std::string_view text);
void append_event_lines(const fs::path& dir, const std::vector<EventLine>& lines);
void rewrite_events(const fs::path& dir, const std::vector<EventLine>& lines);
std::vector<EventLine> read_event_lines(std::string_view text, std::size_t skip);
std::optional<EventBatch> take_event_batch(const fs::path& dir);
void drop_sent_events(const fs::path& dir, std::size_t count);

// The ping endpoint: ORTAVELA_PING_URL when set (tests point it at a loopback
// server), else "/ping" on the maker's web server.
std::string ping_endpoint();
// The compact JSON payload of one batch, keys in byte order.
std::string ping_payload(const EventBatch& batch, std::string_view app_id, std::uint64_t sent_at);
// The endpoint, "?" or "&", "b=" and the encoded payload.
std::string ping_url(std::string_view endpoint, std::string_view payload);

// One send cycle: at most 10 batches, each removed from the queue only after a
// 2xx reply.
ui::Task<void> telemetry_send_cycle();

// The telemetry task of a mounted Banners: probes the login shell once per
// process, records app_started once per process, raises `consent_banner` when the
// user has not answered yet, then sends after 10 s and every 300 s after that.
ui::Task<void> telemetry_task(bool telemetry_on, ui::Signal<bool> consent_banner);

}  // namespace kit
