// A job's log as the drawer shows it: one paragraph per line, classed by what the
// line reports, or "No output yet." while the log is empty.
//
// A log grows to many thousands of lines one burst at a time, so appending must
// not cost the whole log, nor anything that grows with it. The rows are grouped in
// chunks of kLogChunkLines and the chunks in pages of kLogPageChunks, each a
// component; a chunk's props are its lines held by a shared pointer, and a chunk
// that did not change keeps its pointer, compares equal and is not rendered. The
// log itself follows only the log's mark (see JobLogLines) and its page count, and
// only the last page follows every line, so an append renders the last page, its
// last chunk and the new row only, and the page gets the new row's patches only.
// Whether the log only grew is told by the mark, so an append compares none of
// the lines that were there; any other change is compared line by line with the
// chunks.
#pragma once

#include <cstddef>
#include <string_view>

#include "src/workspace/runner/job_log_signal.h"
#include "ui/node.h"

namespace mq {

inline constexpr std::size_t kLogChunkLines = 64;
inline constexpr std::size_t kLogPageChunks = 8;

// The class of a log line's paragraph: "log-line log-error" for a line that
// mentions an error or starts with a cross, "log-line log-warn" for a warning,
// "log-line log-success" for a line that starts with a check mark or a party
// popper, "log-line" otherwise (the first rule that matches wins).
std::string_view log_line_class(std::string_view line);

struct JobLogViewProps {
  JobLines lines;
  friend bool operator==(const JobLogViewProps&, const JobLogViewProps&) = default;
};

// Reads `lines`; renders "div.log-scroll.drawer-log" with the rows, or
// "p.output-empty" when there are none.
ui::Node JobLogView(const JobLogViewProps& p);

}  // namespace mq
