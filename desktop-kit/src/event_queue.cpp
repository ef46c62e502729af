/*
 * Keeps telemetry events as lines in a queue file until they are sent. Recording loads the
 * telemetry state, builds the lines and appends them; a sender takes a batch, which stays in the
 * file, and afterwards drops as many lines as the batch held. These three steps each hold the
 * telemetry lock, while the append, rewrite and read helpers do not take it and leave that to
 * their caller.
 */
#include "desktop-kit/src/event_queue.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include "desktop-kit/src/random_ids.h"
#include "desktop-kit/src/telemetry_dates.h"
#include "desktop-kit/src/telemetry_state.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace kit {

namespace {

// Any error counts as size 0, so a queue file that does not exist yet is never over the limit.
std::uintmax_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::string lines_text(const std::vector<EventLine>& lines) {
  std::string text;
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
  if (lines.empty()) {
    std::error_code ec;
    fs::remove(dir / kQueueFile, ec);
    return;
  }
  (void)mq::write_file_atomic(dir / kQueueFile, lines_text(lines));
}

std::vector<EventLine> read_event_lines(std::string_view text, std::size_t skip) {
  std::vector<EventLine> lines;
  std::size_t readable = 0;
  for (auto piece : mq::split(text, '\n')) {
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (!mq::is_valid_utf8(piece)) continue;  // one bad line never hides the others
    auto line = parse_event_line(piece);
    if (!line) continue;
    // Only readable lines use up the skip: with skip 1 and the lines good, bad, good, the second
    // good line is returned.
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
    if (over_limit()) return;
  } else {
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
      // The milestone is marked as done before its line is queued, so a repeat finds it in the
      // state and adds no second line.
      save_telemetry_state(*dir, state);
      auto line = event_line(event, now);
      auto today = days_from_date_text(utc_date(now));
      auto first = days_from_date_text(state.first_seen);
      std::int64_t days = 0;
      // First seen on 1 March and reached on 4 March gives "3"; the same day, a clock set back or
      // an unreadable date gives "0".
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
  // Read as bytes and judged line by line: a line that is not UTF-8 is dropped like
  // any unreadable one, instead of making the whole queue unreadable for good.
  auto text = mq::read_file_bytes(dir / kQueueFile);
  if (!text) return std::nullopt;
  std::size_t non_blank = 0;
  for (auto piece : mq::split(*text, '\n')) {
    if (!mq::trim(piece).empty()) ++non_blank;
  }
  auto lines = read_event_lines(*text, 0);
  // Fewer readable than non-blank lines means some are damaged, so the file is rewritten with the
  // good ones; blank lines alone cause no rewrite.
  if (lines.size() != non_blank) rewrite_events(dir, lines);
  auto state = load_telemetry_state(dir);
  if (lines.empty() || state.install_id.empty()) return std::nullopt;
  EventBatch batch;
  batch.install_id = state.install_id;
  std::size_t size = 0;
  for (auto& line : lines) {
    if (batch.lines.size() >= kBatchMaxLines) break;
    size += line_json_text(line).size() + 1;
    // With lines of 3000 and 1500 bytes the sum 4500 passes 4000, so only the first goes. A single
    // line of 5000 bytes still goes alone and cannot block the queue.
    if (!batch.lines.empty() && size > kBatchMaxBytes) break;
    batch.lines.push_back(std::move(line));
  }
  return batch;
}

// The count is that of the batch's lines. Events recorded in the meantime were appended behind
// them, so they stay queued.
void drop_sent_events(const fs::path& dir, std::size_t count) {
  std::lock_guard lock(telemetry_lock());
  auto text = mq::read_file_bytes(dir / kQueueFile);
  if (!text) return;
  rewrite_events(dir, read_event_lines(*text, count));
}

}  // namespace kit
