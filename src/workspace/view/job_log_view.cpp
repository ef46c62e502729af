#include "src/workspace/view/job_log_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/workspace/jobs/text_case.h"
#include "ui/hooks.h"

namespace mq {

namespace {

using Lines = std::vector<std::string>;
using ChunkLines = std::shared_ptr<const Lines>;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

struct RowProps {
  std::string text;
  friend bool operator==(const RowProps&, const RowProps&) = default;
};

ui::Node LogRow(const RowProps& p) { return ui::p().cls(std::string(log_line_class(p.text))).text(p.text); }

struct ChunkProps {
  ChunkLines lines;
  // The same pointer: the chunk's lines were found unchanged and it need not render.
  friend bool operator==(const ChunkProps& a, const ChunkProps& b) { return a.lines == b.lines; }
};

// A chunk's rows as a fragment, so that they stand directly in the log's element;
// rows are keyed components, so a chunk that gained a line renders that row only.
ui::Node LogChunk(const ChunkProps& p) {
  std::vector<ui::Node> rows;
  rows.reserve(p.lines->size());
  for (std::size_t i = 0; i < p.lines->size(); ++i) {
    rows.push_back(ui::component(LogRow, RowProps{(*p.lines)[i]}).key(std::to_string(i)));
  }
  return ui::fragment(std::move(rows));
}

// Whether `cached` still holds exactly the lines [begin, begin + size) of `lines`.
bool chunk_unchanged(const ChunkLines& cached, const Lines& lines, std::size_t begin, std::size_t size) {
  if (!cached || cached->size() != size) return false;
  return std::equal(cached->begin(), cached->end(), lines.begin() + static_cast<std::ptrdiff_t>(begin));
}

struct LogCache {
  std::vector<ChunkLines> chunks;
  std::uint64_t mark = 0;  // the log's mark when they were made (0: none)
  std::size_t lines = 0;   // and its length
};

}  // namespace

std::string_view log_line_class(std::string_view line) {
  // The rules are tested in order: a line about "warnings and errors" is an error.
  std::string lower = unicode_lower(line);
  if (contains(lower, "error")) return "log-line log-error";
  if (starts_with(line, "\u274C") || starts_with(line, "\u2717")) return "log-line log-error";
  if (contains(lower, "warning")) return "log-line log-warn";
  if (starts_with(line, "\u26A0")) return "log-line log-warn";
  if (starts_with(line, "\u2705") || starts_with(line, "\U0001F389")) return "log-line log-success";
  return "log-line";
}

ui::Node JobLogView(const JobLogViewProps& p) {
  // The chunks handed out by the last render, and the log's mark and length then.
  auto& cache = ui::use_hook([] { return LogCache{}; });
  const JobLogLines& log = p.lines.read();
  const Lines& lines = log.lines();
  if (lines.empty()) {
    cache = LogCache{};
    return ui::p().cls("output-empty").text("No output yet.");
  }
  // A log that only grew keeps its first lines, and with them every chunk that was
  // full: only the chunk that held its last line and the new ones can differ. Any
  // other change (the log emptied and refilled by a new run, or another signal's
  // log) is compared line by line, which is still far cheaper than rendering and
  // diffing its rows.
  const bool grown = log.mark() == cache.mark && lines.size() >= cache.lines;
  const std::size_t first_open = grown ? cache.lines / kLogChunkLines : 0;
  const std::size_t count = (lines.size() + kLogChunkLines - 1) / kLogChunkLines;
  cache.chunks.resize(count);
  for (std::size_t c = first_open; c < count; ++c) {
    const std::size_t begin = c * kLogChunkLines;
    const std::size_t size = std::min(kLogChunkLines, lines.size() - begin);
    if (!chunk_unchanged(cache.chunks[c], lines, begin, size)) {
      auto first = lines.begin() + static_cast<std::ptrdiff_t>(begin);
      cache.chunks[c] = std::make_shared<const Lines>(first, first + static_cast<std::ptrdiff_t>(size));
    }
  }
  cache.mark = log.mark();
  cache.lines = lines.size();
  std::vector<ui::Node> out;
  out.reserve(count);
  for (std::size_t c = 0; c < count; ++c) {
    out.push_back(ui::component(LogChunk, ChunkProps{cache.chunks[c]}).key(std::to_string(c)));
  }
  return ui::div().cls("log-scroll drawer-log").children(std::move(out));
}

}  // namespace mq
