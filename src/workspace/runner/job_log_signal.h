// The job log form that the window uses: the lines live in a UI signal of the
// workspace, one per job kind, so the job drawer draws again with every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "src/workspace/runner/job_log.h"
#include "ui/signal.h"

namespace mq {

// The lines of a job log as its signal holds them, with a mark that tells a reader
// whether the log only grew since it last looked. Appending keeps the mark; every
// other change (clearing, removing a line, assigning other lines) gives a new one,
// and no two values share a mark: a copy gets its own, and a value moved from gets
// a new one as it is emptied. So a reader that saw n lines under a mark and finds
// the same mark with at least n lines knows the first n are still the ones it saw.
class JobLogLines {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  JobLogLines();
  JobLogLines(std::vector<std::string> lines);  // implicit: a log is its lines
  JobLogLines(std::initializer_list<std::string> lines);
  JobLogLines(const JobLogLines& other);
  JobLogLines(JobLogLines&& other) noexcept;
  JobLogLines& operator=(const JobLogLines& other);
  JobLogLines& operator=(JobLogLines&& other) noexcept;
  ~JobLogLines() = default;

  // Keeps the mark.
  void push_back(std::string line) { lines_.push_back(std::move(line)); }
  // These give a new mark.
  void pop_back();
  void clear();

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t i) const { return lines_[i]; }
  const std::string& back() const { return lines_.back(); }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return lines_.end(); }

  // Never 0, so a reader can start from 0 as "seen nothing".
  std::uint64_t mark() const { return mark_; }

  // The lines alone are compared, not the marks.
  friend bool operator==(const JobLogLines& a, const JobLogLines& b) { return a.lines_ == b.lines_; }
  friend bool operator==(const JobLogLines& a, const std::vector<std::string>& b) { return a.lines_ == b; }

 private:
  std::vector<std::string> lines_;
  std::uint64_t mark_;
};

using JobLines = ui::Signal<JobLogLines>;

// A log whose lines are appended inside a write of `lines`. Used on the UI thread.
JobLog signal_job_log(JobLines lines);

}  // namespace mq
