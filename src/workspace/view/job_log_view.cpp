#include "src/workspace/view/job_log_view.h"

#include <algorithm>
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
  // The chunks handed out by the last render. The log is compared with them line
  // by line (the log may have been emptied and refilled since), which is far
  // cheaper than rendering and diffing its rows.
  auto& chunks = ui::use_hook([] { return std::vector<ChunkLines>{}; });
  const Lines& lines = p.lines.read();
  if (lines.empty()) {
    chunks.clear();
    return ui::p().cls("output-empty").text("No output yet.");
  }
  const std::size_t count = (lines.size() + kLogChunkLines - 1) / kLogChunkLines;
  chunks.resize(count);
  std::vector<ui::Node> out;
  out.reserve(count);
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t begin = c * kLogChunkLines;
    const std::size_t size = std::min(kLogChunkLines, lines.size() - begin);
    if (!chunk_unchanged(chunks[c], lines, begin, size)) {
      auto first = lines.begin() + static_cast<std::ptrdiff_t>(begin);
      chunks[c] = std::make_shared<const Lines>(first, first + static_cast<std::ptrdiff_t>(size));
    }
    out.push_back(ui::component(LogChunk, ChunkProps{chunks[c]}).key(std::to_string(c)));
  }
  return ui::div().cls("log-scroll drawer-log").children(std::move(out));
}

}  // namespace mq
