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

constexpr std::size_t kPageLines = kLogChunkLines * kLogPageChunks;

std::size_t pages_for(std::size_t lines) { return (lines + kPageLines - 1) / kPageLines; }

struct PageProps {
  JobLines lines;
  std::size_t index = 0;
  std::uint64_t mark = 0;  // the log's mark when the log was drawn: a new one draws every page again
  bool last = false;       // the last page follows every new line; the others only the mark
  friend bool operator==(const PageProps&, const PageProps&) = default;
};

// The chunks a page handed out by its last render, with the log's mark then and
// how many of the page's lines they hold.
struct PageCache {
  std::vector<ChunkLines> chunks;
  std::uint64_t mark = 0;  // 0: none seen
  std::size_t lines = 0;
};

// A page's chunks as a fragment. Under the same mark with at least as many lines
// the log only grew, so the page's first lines are the ones it drew and only the
// chunk that held its last line, and any after it, can differ. Any other change
// (the log emptied and refilled by a new run, or another job's log) is compared
// line by line, which is still far cheaper than rendering and diffing its rows.
ui::Node LogPage(const PageProps& p) {
  auto& cache = ui::use_hook([] { return PageCache{}; });
  // A page before the last changes only with the mark, which is in its props.
  const JobLogLines& log = p.last ? p.lines.read() : p.lines.peek();
  const Lines& lines = log.lines();
  const std::size_t begin = std::min(p.index * kPageLines, lines.size());
  const std::size_t size = std::min(kPageLines, lines.size() - begin);
  const bool grown = log.mark() == cache.mark && size >= cache.lines;
  const std::size_t count = (size + kLogChunkLines - 1) / kLogChunkLines;
  cache.chunks.resize(count);
  for (std::size_t c = grown ? cache.lines / kLogChunkLines : 0; c < count; ++c) {
    const std::size_t first = begin + c * kLogChunkLines;
    const std::size_t n = std::min(kLogChunkLines, begin + size - first);
    if (!chunk_unchanged(cache.chunks[c], lines, first, n)) {
      auto from = lines.begin() + static_cast<std::ptrdiff_t>(first);
      cache.chunks[c] = std::make_shared<const Lines>(from, from + static_cast<std::ptrdiff_t>(n));
    }
  }
  cache.mark = log.mark();
  cache.lines = size;
  std::vector<ui::Node> out;
  out.reserve(count);
  for (std::size_t c = 0; c < count; ++c) {
    out.push_back(ui::component(LogChunk, ChunkProps{cache.chunks[c]}).key(std::to_string(c)));
  }
  return ui::fragment(std::move(out));
}

// What the log itself draws from: it changes with the mark and when a page begins.
struct LogShape {
  std::uint64_t mark = 0;
  std::size_t pages = 0;
  friend bool operator==(const LogShape&, const LogShape&) = default;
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
  // Only the shape is followed here, so a new line renders the last page, not the log.
  const auto lines = ui::use_reactive(p.lines);
  const auto shape = ui::use_memo([lines] {
    const JobLogLines& log = lines.read().read();
    return LogShape{log.mark(), pages_for(log.size())};
  });
  const LogShape& s = shape.read();
  if (s.pages == 0) return ui::p().cls("output-empty").text("No output yet.");
  std::vector<ui::Node> out;
  out.reserve(s.pages);
  for (std::size_t i = 0; i < s.pages; ++i) {
    out.push_back(ui::component(LogPage, PageProps{p.lines, i, s.mark, i + 1 == s.pages}).key(std::to_string(i)));
  }
  return ui::div().cls("log-scroll drawer-log").children(std::move(out));
}

}  // namespace mq
