#include "src/workspace/view/job_log_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/core/text_case.h"
#include "ui/hooks.h"

namespace mq {

namespace {

using Lines = std::vector<std::string>;
using ChunkLines = std::shared_ptr<Lines>;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// A row names its line by the chunk that holds it and its place there, so that
// handing a row its props copies no text. A chunk's lines are only ever appended
// to while rows point into it (see LogPage), so a row's line never changes.
struct RowProps {
  ChunkLines lines;
  std::size_t index = 0;
  friend bool operator==(const RowProps&, const RowProps&) = default;
};

ui::Node LogRow(const RowProps& p) {
  const std::string& text = (*p.lines)[p.index];
  return ui::p().cls(std::string(log_line_class(text))).text(text);
}

struct ChunkProps {
  ChunkLines lines;
  std::size_t count = 0;  // how many of the chunk's lines were there when it was handed out
  // The same lines and as many: the chunk was found unchanged and it need not render.
  friend bool operator==(const ChunkProps&, const ChunkProps&) = default;
};

// The row nodes a chunk handed out, kept for its next render: a chunk that
// gained a line hands out copies of the rows it had (a copy shares the row's
// props, so it allocates nothing) and makes only the new row.
struct ChunkRows {
  ChunkLines lines;
  std::vector<ui::Node> rows;
};

// A chunk's rows as a fragment, so that they stand directly in the log's element;
// rows are keyed components, so a chunk that gained a line renders that row only.
ui::Node LogChunk(const ChunkProps& p) {
  auto& cache = ui::use_hook([] { return ChunkRows{}; });
  if (cache.lines != p.lines || cache.rows.size() > p.count) {
    cache.lines = p.lines;
    cache.rows.clear();
    cache.rows.reserve(kLogChunkLines);
  }
  for (std::size_t i = cache.rows.size(); i < p.count; ++i) {
    cache.rows.push_back(ui::component(LogRow, RowProps{p.lines, i}).key(std::to_string(i)));
  }
  return ui::fragment(std::vector<ui::Node>(cache.rows));
}

// Whether `cached` still holds exactly the lines [begin, begin + size) of `lines`.
bool chunk_unchanged(const ChunkLines& cached, const Lines& lines, std::size_t begin, std::size_t size) {
  if (!cached || cached->size() != size) return false;
  return std::equal(cached->begin(), cached->end(), lines.begin() + static_cast<std::ptrdiff_t>(begin));
}

// A new chunk holding the lines [begin, begin + size) of `lines`, with room for a whole chunk.
ChunkLines new_chunk(const Lines& lines, std::size_t begin, std::size_t size) {
  auto chunk = std::make_shared<Lines>();
  chunk->reserve(kLogChunkLines);
  auto from = lines.begin() + static_cast<std::ptrdiff_t>(begin);
  chunk->assign(from, from + static_cast<std::ptrdiff_t>(size));
  return chunk;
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
// the log only grew, so the page's first lines are the ones it drew: the chunk
// that held its last line gets the new lines appended in place (rows already
// drawn keep pointing at lines that did not change), and chunks after it are new.
// Any other change (the log emptied and refilled by a new run, or another job's
// log) is compared line by line, which is still far cheaper than rendering and
// diffing its rows; a chunk that differs is made anew, never changed in place.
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
    ChunkLines& chunk = cache.chunks[c];
    if (grown && chunk && chunk->size() <= n) {
      const auto from = lines.begin() + static_cast<std::ptrdiff_t>(first);
      chunk->insert(chunk->end(), from + static_cast<std::ptrdiff_t>(chunk->size()),
                    from + static_cast<std::ptrdiff_t>(n));
    } else if (!chunk_unchanged(chunk, lines, first, n)) {
      chunk = new_chunk(lines, first, n);
    }
  }
  cache.mark = log.mark();
  cache.lines = size;
  std::vector<ui::Node> out;
  out.reserve(count);
  for (std::size_t c = 0; c < count; ++c) {
    out.push_back(
        ui::component(LogChunk, ChunkProps{cache.chunks[c], cache.chunks[c]->size()}).key(std::to_string(c)));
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
