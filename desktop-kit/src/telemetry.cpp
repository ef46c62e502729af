/*
 * Records usage events in a local queue file and sends them in batches to a ping address.
 * record_event checks consent and the opt-out variables, then appends JSON lines;
 * telemetry_send_cycle takes a batch from the front, sends it and drops it only after a reply. The
 * state file holds consent, install id and milestones, and shares one mutex with the queue.
 * telemetry_task ties this together: it must learn the login shell's variables first, since until
 * then telemetry counts as opted out.
 */
#include "desktop-kit/src/telemetry.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "desktop-kit/src/http.h"
#include "desktop-kit/src/services.h"
#include "desktop-kit/src/shell_probe.h"
#include "src/core/base64url.h"
#include "src/core/civil_time.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace kit {

namespace {

using mq::Json;

constexpr const char* kStateFile = "telemetry.json";
constexpr const char* kQueueFile = "events.jsonl";

// Guards each read, change and write of the state and queue files. The mutex is never deleted, so
// it stays usable while statics are destroyed at exit. It is not recursive: code that holds it
// must not call another function that takes it.
std::mutex& telemetry_lock() {
  static auto* m = new std::mutex();
  return *m;
}

std::mutex login_env_mutex;
// Unset means the shell has not been asked yet; an empty map means it was asked and gave nothing.
// The two lead to opposite answers in telemetry_opted_out.
std::optional<std::map<std::string, std::string>> login_env_values;
std::atomic<bool> app_started_once{false};
// One batch travels at a time; only touched on the UI thread.
bool send_busy = false;

// A clock set before 1970 gives 0, because event times are unsigned and a negative value would
// wrap to a huge one.
std::uint64_t now_seconds() {
  auto now = mq::now_unix();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

// Replaces the file whole; failures are ignored (the temporary file goes).
void replace_file(const fs::path& path, std::string_view bytes) { (void)mq::write_file_atomic(path, bytes); }

// A missing queue counts as empty, so the first event is not held back by the size limit.
std::uintmax_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// For DISABLE_UPDATE_CHECK being set is enough, so even "0" opts out. For the other names " False
// " is trimmed and lowered to "false" and does not opt out, while "1" or "on" does.
bool value_opts_out(const std::string& name, const std::optional<std::string>& value) {
  if (name == "DISABLE_UPDATE_CHECK") return value.has_value();
  if (!value) return false;
  auto trimmed = mq::ascii_lower(mq::trim(*value));
  return !(trimmed.empty() || trimmed == "0" || trimmed == "no" || trimmed == "false");
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes; 0xAF becomes "af".
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    auto got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // no generator: the remaining bytes stay zero
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

const std::string& launch_id() {
  static const std::string id = hex_lower(random_bytes(16));
  return id;
}

// Without a data folder the path falls back to one relative to the working directory; without an
// application record there is no path and telemetry does nothing.
std::optional<fs::path> telemetry_dir() {
  const KitApp* app = service_app();
  if (!app) return std::nullopt;
  auto base = ortavela_dir().value_or(fs::path(".") / "ortavela");
  return base / "telemetry" / std::string(app->data_name);
}

// Accepts an object by key or an array by position: [true, false, "ab"] sets consent, informed and
// install_id and leaves the rest at their defaults. Wrong types, or text that is not JSON, give a
// default state, never a half-filled one.
TelemetryState parse_telemetry_state(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed) return {};
  const Json& v = *parsed;
  TelemetryState s;
  auto take = [&s](int index, const Json& item) -> bool {
    switch (index) {
      case 0:
        // Null means the user has not answered, which differs from false.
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
  // The order must match the case numbers in take, which are also the positions in the array form.
  static const char* keys[] = {"consent", "informed", "install_id", "first_seen", "milestones"};
  if (v.is_object()) {
    for (int i = 0; i < 5; ++i) {
      auto it = v.find(keys[i]);
      if (it != v.end() && !take(i, *it)) return {};
    }
    return s;
  }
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
  // An empty list is left out; the parser reads a missing key as empty.
  if (!state.milestones.empty()) j["milestones"] = state.milestones;
  return mq::dump_pretty(j);
}

TelemetryState load_telemetry_state(const fs::path& dir) {
  auto text = mq::read_utf8_file(dir / kStateFile);
  if (!text) return {};
  return parse_telemetry_state(*text);
}

// The callers here hold the telemetry lock from loading the state to this call, so that no other
// change is lost in between.
void save_telemetry_state(const fs::path& dir, const TelemetryState& state) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  replace_file(dir / kStateFile, telemetry_state_text(state));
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
  // An explicit answer decides; without one, having been informed counts as yes. An opt-out
  // variable overrides both.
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
  // Withdrawing consent also deletes the queue, so that events not yet taken for sending stay
  // unsent.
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
  // Skips rewriting the file when the flag is already stored.
  if (state.informed) return;
  state.informed = true;
  save_telemetry_state(*dir, state);
}

std::vector<std::string> opt_out_env_names() {
  std::vector<std::string> names{"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "ORTAVELA_NO_TELEMETRY"};
  if (const KitApp* app = service_app()) {
    std::string name;
    for (char c : app->id) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == '-' || c == '.') c = '_';
      name.push_back(c);
    }
    names.push_back(name + "_NO_TELEMETRY");
  }
  return names;
}

bool telemetry_opted_out() {
  std::optional<std::map<std::string, std::string>> shell_values;
  {
    std::lock_guard lock(login_env_mutex);
    // Copied under the lock so that the environment lookups below run without holding it.
    shell_values = login_env_values;
  }
  for (const auto& name : opt_out_env_names()) {
    std::optional<std::string> value = mq::env_text(name.c_str());
    // The shell's value is used only where the process has none: DO_NOT_TRACK=0 in the process
    // wins over 1 in the profile.
    if (!value) {
      if (!shell_values) {
        value = "1";
      } else if (auto it = shell_values->find(name); it != shell_values->end()) {
        value = it->second;
      }
    }
    if (value_opts_out(name, value)) return true;
  }
  return false;
}

void set_login_env_values(std::map<std::string, std::string> values) {
  std::lock_guard lock(login_env_mutex);
  if (!login_env_values) login_env_values = std::move(values);
}

bool login_env_values_set() {
  std::lock_guard lock(login_env_mutex);
  return login_env_values.has_value();
}

// Resets only what is held in memory; the files and the launch id stay as they are.
void reset_telemetry_process_state() {
  {
    std::lock_guard lock(login_env_mutex);
    login_env_values.reset();
  }
  app_started_once = false;
  send_busy = false;
}

namespace {
constexpr std::string_view kEnvMarker = "__kit_env__ ";
}  // namespace

// Only names the shell has set are printed, so that a variable the profile
// leaves unset does not come back as an empty value (which would count as set).
std::string login_env_command(const std::vector<std::string>& names) {
  std::string command;
  for (const auto& name : names) {
    if (!command.empty()) command += "; ";
    // The +x form expands to x for a set variable even when its value is empty, so the test tells
    // set and empty from unset. For DO_NOT_TRACK=1 the shell prints the marker followed by
    // DO_NOT_TRACK=1.
    command += "if [ -n \"${" + name + "+x}\" ]; then printf '" + std::string(kEnvMarker) + name + "=%s\\n' \"${" +
               name + "}\"; fi";
  }
  return command;
}

std::map<std::string, std::string> login_env_from_output(std::string_view output,
                                                        const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  for (auto line : mq::split_lines(output)) {
    // The marker is searched for anywhere in the line, as a profile may print text without a line
    // end just before it. The name ends at the first equals sign, so a value a=b stays whole.
    // Names that were not asked for are ignored, and the last of several lines for one name wins.
    auto at = line.find(kEnvMarker);
    if (at == std::string_view::npos) continue;
    auto rest = line.substr(at + kEnvMarker.size());
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(rest.substr(0, eq));
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    values[name] = std::string(rest.substr(eq + 1));
  }
  return values;
}

std::map<std::string, std::string> login_shell_env_with(const std::string& shell,
                                                       const std::vector<std::string>& names) {
  if (shell.empty() || names.empty()) return {};
  auto output = run_login_shell(shell, login_env_command(names), kLoginShellTimeout);
  // A failed or slow shell gives an empty map. Once stored, that counts as asked with nothing set,
  // so the process's own variables decide alone.
  if (!output) return {};
  return login_env_from_output(*output, names);
}

std::map<std::string, std::string> login_shell_env(const std::vector<std::string>& names) {
  return login_shell_env_with(mq::env_var("SHELL").value_or(""), names);
}

// Keeps free text out of the events: "1.2.3-beta" passes, while "1.2.3+4" or anything over 20
// bytes becomes "unknown".
std::string safe_prop_value(std::string_view text) {
  if (text.empty() || text.size() > 20) return "unknown";
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return "unknown";
  }
  return std::string(text);
}

// Splits at the first two dashes, so "2025-06-18" gives 2025, 6 and 18. Returns nothing when a
// dash is missing or a part is not a number.
std::optional<std::int64_t> days_from_date_text(std::string_view text) {
  auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y = mq::parse_i64(text.substr(0, first));
  auto m = mq::parse_i64(text.substr(first + 1, second - first - 1));
  auto d = mq::parse_i64(text.substr(second + 1));
  if (!y || !m || !d) return std::nullopt;
  return mq::days_from_civil_lenient(*y, *m, *d);
}

std::string utc_timestamp(std::uint64_t seconds) {
  auto t = mq::civil_from_unix(static_cast<std::int64_t>(seconds));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(t.date.year),
                t.date.month, t.date.day, t.hour, t.minute, t.second);
  return buf;
}

// The first ten characters of the timestamp are the date as long as the year has four digits.
std::string utc_date(std::uint64_t seconds) { return utc_timestamp(seconds).substr(0, 10); }

// Stamps the event with time, launch id and application version, then lets the visitor fill in the
// name and properties. A new event type needs its own overload, or std::visit does not compile.
EventLine event_line(const TelemetryEvent& event, std::uint64_t seconds) {
  EventLine line;
  line.t = seconds;
  line.l = launch_id();
  const KitApp* app = service_app();
  line.av = app ? std::string(app->version) : "unknown";
  struct Visitor {
    EventLine& line;
    void operator()(const AppStarted&) const { line.n = "app_started"; }
    void operator()(const AppInstalled&) const { line.n = "app_installed"; }
    void operator()(const UpdateOffered& e) const {
      line.n = "update_offered";
      line.p["to"] = safe_prop_value(e.version);
    }
    void operator()(const UpdateClicked& e) const {
      line.n = "update_clicked";
      line.p["to"] = safe_prop_value(e.version);
    }
    void operator()(const CustomEvent& e) const {
      line.n = e.name;
      // Flags become "yes" or "no" and counts become decimal text, because parse_event_line
      // accepts only string properties.
      for (const auto& [key, value] : e.props) {
        if (auto* text = std::get_if<PropText>(&value)) line.p[key] = text->value;
        if (auto* flag = std::get_if<PropFlag>(&value)) line.p[key] = flag->value ? "yes" : "no";
        if (auto* count = std::get_if<PropCount>(&value)) line.p[key] = std::to_string(count->value);
      }
    }
    void operator()(const Milestone& e) const { line.n = e.name; }
  };
  std::visit(Visitor{line}, event);
  return line;
}

// JSON escapes line breaks inside strings, so an event stays on one line and the queue can be
// split at LF.
std::string line_json_text(const EventLine& line) {
  Json j = Json::object();
  j["n"] = line.n;
  j["t"] = line.t;
  j["l"] = line.l;
  j["av"] = line.av;
  if (!line.p.empty()) {
    Json p = Json::object();
    for (const auto& [k, v] : line.p) p[k] = v;
    j["p"] = std::move(p);
  }
  return mq::dump_compact(j);
}

std::optional<EventLine> parse_event_line(std::string_view text) {
  auto parsed = mq::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  auto n = v.find("n"), t = v.find("t"), l = v.find("l"), av = v.find("av");
  // The time must be a non-negative integer; -1 or 1.5 makes the line unreadable. Unknown members
  // are ignored.
  if (n == v.end() || !n->is_string() || t == v.end() || !t->is_number_unsigned() || l == v.end() ||
      !l->is_string() || av == v.end() || !av->is_string()) {
    return std::nullopt;
  }
  EventLine line;
  line.n = n->get<std::string>();
  line.t = t->get<std::uint64_t>();
  line.l = l->get<std::string>();
  line.av = av->get<std::string>();
  if (auto p = v.find("p"); p != v.end()) {
    if (!p->is_object()) return std::nullopt;
    for (const auto& [key, value] : p->items()) {
      if (!value.is_string()) return std::nullopt;
      line.p[key] = value.get<std::string>();
    }
  }
  return line;
}

namespace {
std::string lines_text(const std::vector<EventLine>& lines) {
  std::string text;
  // Ending each line with LF lets the next append start on a fresh one.
  for (const auto& line : lines) text += line_json_text(line) + "\n";
  return text;
}
}  // namespace

void append_event_lines(const fs::path& dir, const std::vector<EventLine>& lines) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / kQueueFile, std::ios::binary | std::ios::app);
  if (!out) return;
  out << lines_text(lines);
}

void rewrite_events(const fs::path& dir, const std::vector<EventLine>& lines) {
  // An empty queue is removed rather than left as an empty file.
  if (lines.empty()) {
    std::error_code ec;
    fs::remove(dir / kQueueFile, ec);
    return;
  }
  replace_file(dir / kQueueFile, lines_text(lines));
}

std::vector<EventLine> read_event_lines(std::string_view text, std::size_t skip) {
  std::vector<EventLine> lines;
  std::size_t readable = 0;
  for (auto piece : mq::split(text, '\n')) {
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    auto line = parse_event_line(piece);
    if (!line) continue;
    // Only readable lines count towards skip: with lines A, junk, B and skip 1 the result is B.
    // This keeps the count in step with the batch, which holds readable lines only.
    if (readable++ < skip) continue;
    lines.push_back(std::move(*line));
  }
  return lines;
}

void record_event(const TelemetryEvent& event) {
  auto dir = telemetry_dir();
  if (!dir) return;
  bool enabled = telemetry_enabled();
  std::uint64_t now = now_seconds();
  if (!enabled) return;

  std::lock_guard lock(telemetry_lock());
  auto state = load_telemetry_state(*dir);
  std::vector<EventLine> lines;
  auto over_limit = [&] { return file_size_or_zero(*dir / kQueueFile) > kQueueLimitBytes; };
  if (!state.install_id.empty()) {
    // Returns before a milestone is marked as done, so it can still be recorded once the queue has
    // shrunk.
    if (over_limit()) return;
  } else {
    // The first recorded event creates the install id and the first-seen date, and puts an
    // app_installed line ahead of itself.
    state.install_id = hex_lower(random_bytes(16));
    state.first_seen = utc_date(now);
    save_telemetry_state(*dir, state);
    if (over_limit()) return;
    lines.push_back(event_line(AppInstalled{}, now));
  }
  if (auto* milestone = std::get_if<Milestone>(&event)) {
    auto& done = state.milestones;
    if (std::find(done.begin(), done.end(), milestone->name) == done.end()) {
      done.push_back(milestone->name);
      // The milestone is saved as done before its line is appended, so a failure in between loses
      // the line rather than recording it twice.
      save_telemetry_state(*dir, state);
      auto line = event_line(event, now);
      auto today = days_from_date_text(utc_date(now));
      auto first = days_from_date_text(state.first_seen);
      std::int64_t days = 0;
      // First seen on 2025-06-18 and reached on 2025-06-21 gives 3. The same day, a clock set back
      // or an unreadable date gives 0.
      if (today && first && *today - *first >= 1) days = *today - *first;
      line.p["days"] = std::to_string(days);
      lines.push_back(std::move(line));
    }
  } else {
    lines.push_back(event_line(event, now));
  }
  append_event_lines(*dir, lines);
}

std::optional<EventBatch> take_event_batch(const fs::path& dir) {
  std::lock_guard lock(telemetry_lock());
  auto text = mq::read_utf8_file(dir / kQueueFile);
  if (!text) return std::nullopt;
  std::size_t non_blank = 0;
  for (auto piece : mq::split(*text, '\n')) {
    if (!mq::trim(piece).empty()) ++non_blank;
  }
  auto lines = read_event_lines(*text, 0);
  // Fewer parsed lines than non-blank ones means some are unreadable; the queue is rewritten
  // without them.
  if (lines.size() != non_blank) rewrite_events(dir, lines);
  auto state = load_telemetry_state(dir);
  if (lines.empty() || state.install_id.empty()) return std::nullopt;
  EventBatch batch;
  batch.install_id = state.install_id;
  std::size_t size = 0;
  for (auto& line : lines) {
    if (batch.lines.size() >= kBatchMaxLines) break;
    size += line_json_text(line).size() + 1;
    // The first line goes in whatever its size, or one oversized line would block the queue for
    // good. With a limit of 100, lines of 60 and 50 bytes with their LF make 110, so the second
    // waits for the next batch.
    if (!batch.lines.empty() && size > kBatchMaxBytes) break;
    batch.lines.push_back(std::move(line));
  }
  return batch;
}

// Reads the queue again instead of reusing the batch's view, so events appended while the request
// was under way are kept.
void drop_sent_events(const fs::path& dir, std::size_t count) {
  std::lock_guard lock(telemetry_lock());
  auto text = mq::read_utf8_file(dir / kQueueFile);
  if (!text) return;
  rewrite_events(dir, read_event_lines(*text, count));
}

std::string ping_endpoint() {
  if (auto url = mq::env_text("ORTAVELA_PING_URL")) return *url;
  return std::string(kMakerSite) + "/ping";
}

std::string ping_payload(const EventBatch& batch, std::string_view app_id, std::uint64_t sent_at) {
  nlohmann::json events = nlohmann::json::array();
  for (const auto& line : batch.lines) {
    nlohmann::json e = {{"av", line.av}, {"l", line.l}, {"n", line.n}, {"t", line.t}};
    if (!line.p.empty()) e["p"] = line.p;
    events.push_back(std::move(e));
  }
  nlohmann::json payload = {{"app", std::string(app_id)},
                            {"arch", std::string(kKitArch)},
                            {"events", std::move(events)},
                            {"install_id", batch.install_id},
                            {"os", std::string(kKitOs)},
                            {"sent_at", utc_timestamp(sent_at)},
                            {"v", 1}};
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw instead.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ping_url(std::string_view endpoint, std::string_view payload) {
  std::string url(endpoint);
  // An endpoint that already has a query gets its parameter added with an ampersand.
  url += endpoint.find('?') == std::string_view::npos ? "?" : "&";
  url += "b=" + mq::base64url_encode(payload);
  return url;
}

namespace {

// Holds the send slot until the frame ends, also when the task is dropped.
struct SendSlot {
  ~SendSlot() { send_busy = false; }
};

// No suspension lies between the last check and taking the slot, so two tasks on the UI thread
// cannot both get it.
ui::Task<void> wait_for_send_slot() {
  while (send_busy) co_await ui::sleep(std::chrono::milliseconds(100));
  send_busy = true;
}

}  // namespace

ui::Task<void> telemetry_send_cycle() {
  auto dir = telemetry_dir();
  if (!dir || !telemetry_enabled()) co_return;
  const std::uint64_t sent_at = now_seconds();
  // Sends at most ten batches per cycle; what remains waits for the next one. The slot is released
  // at the end of each round, so another waiting task can get its turn.
  for (int round = 0; round < 10; ++round) {
    co_await wait_for_send_slot();
    SendSlot slot;
    const KitApp* app = service_app();
    if (!app) co_return;
    auto batch = take_event_batch(*dir);
    if (!batch) co_return;
    auto url = ping_url(ping_endpoint(), ping_payload(*batch, app->id, sent_at));
    auto request = kit_get_with(app, std::move(url), "telemetry", std::chrono::seconds(2));
    auto reply = co_await std::move(request);
    // Without a reply the batch stays in the queue and is tried again in a later cycle.
    if (!reply) co_return;
    drop_sent_events(*dir, batch->lines.size());
  }
}

ui::Task<void> telemetry_task(bool telemetry_on, ui::Signal<bool> consent_banner) {
  if (!telemetry_on) co_return;
  // Must come before the first event: until the values are set, record_event would drop it as
  // opted out. The shell runs off the UI thread, as it may take seconds.
  if (!login_env_values_set()) {
    auto probe = [names = opt_out_env_names()] { return login_shell_env(names); };
    auto values = co_await ui::run_blocking(std::move(probe));
    set_login_env_values(std::move(values));
  }
  // The exchange lets one task per process record the start, even when several run.
  if (!app_started_once.exchange(true)) record_event(AppStarted{});
  // Asks only when there is no stored answer and no variable has already decided.
  if (!telemetry_consent() && !telemetry_opted_out()) consent_banner.set(true);
  co_await ui::sleep(std::chrono::seconds(10));
  for (;;) {
    auto cycle = telemetry_send_cycle();
    co_await std::move(cycle);
    co_await ui::sleep(std::chrono::seconds(300));
  }
}

}  // namespace kit
