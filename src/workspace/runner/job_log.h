// The log of one job run: the lines a job reports while it works. A JobLog is a
// cheap handle; copies share the same lines. Where the lines live is up to the
// sink behind it: a UI signal that the job drawer reads (see job_log_signal.h), or
// a plain list for a job that the MCP server runs inline.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq {

// Where a job log's lines go. Used from one thread only: the one that owns the
// sink (the UI thread for the signal form, the creating thread for the list).
class JobLogSink {
 public:
  virtual ~JobLogSink() = default;
  virtual void append(std::string line) = 0;
  // Appends several lines in their order; a sink may take them in one step.
  virtual void append_lines(std::vector<std::string> lines) {
    for (std::string& line : lines) append(std::move(line));
  }
  // A copy of the lines appended so far.
  virtual std::vector<std::string> lines() const = 0;
};

class JobLog {
 public:
  explicit JobLog(std::shared_ptr<JobLogSink> sink);

  // A log that keeps its lines in memory (the form the MCP server uses).
  static JobLog in_memory();

  void append(std::string line) const { sink_->append(std::move(line)); }
  void append_lines(std::vector<std::string> lines) const { sink_->append_lines(std::move(lines)); }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  std::shared_ptr<JobLogSink> sink_;
};

// Appends one line (a text without a line terminator) at the end of the log.
void append_job_log(const JobLog& log, std::string_view line);

}  // namespace mq
