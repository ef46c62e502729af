// The queue of event lines, events.jsonl in the telemetry folder: recording an
// event, and taking batches off it for sending. A failed write leaves things as
// they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/telemetry_events.h"

namespace kit {

namespace fs = std::filesystem;

// A new event is dropped while events.jsonl is larger than this.
inline constexpr std::uintmax_t kQueueLimitBytes = 262143;
// A batch: at most this many lines, and beyond the first line at most this many
// bytes of line text (each line counted with its line feed).
inline constexpr std::size_t kBatchMaxLines = 200;
inline constexpr std::size_t kBatchMaxBytes = 4000;

struct EventBatch {
  std::vector<EventLine> lines;
  std::string install_id;
};

// Queues the event when telemetry is enabled; the first event of an installation
// comes after app_installed, and a milestone is recorded once, with its day count.
void record_event(const TelemetryEvent& event);

void append_event_lines(const fs::path& dir, const std::vector<EventLine>& lines);
// Replaces the queue by the lines; no lines remove it.
void rewrite_events(const fs::path& dir, const std::vector<EventLine>& lines);
// The readable lines of a queue text after the first `skip` of them.
std::vector<EventLine> read_event_lines(std::string_view text, std::size_t skip);
// The next batch (unreadable lines dropped from the queue on the way); nothing
// when the queue is empty or there is no install id.
std::optional<EventBatch> take_event_batch(const fs::path& dir);
// Removes the first `count` readable lines, once they were sent.
void drop_sent_events(const fs::path& dir, std::size_t count);

}  // namespace kit
