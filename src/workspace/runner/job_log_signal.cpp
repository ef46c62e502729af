/*
 * Stores a job's lines in a UI signal and numbers their states, so a reader can tell a log that
 * grew from one that was changed. The sink writes through the signal with push_back, which leaves
 * the mark alone, while the other operations draw a fresh mark from one atomic counter.
 */
#include "src/workspace/runner/job_log_signal.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace mq {

namespace {

// Marks are unique in the process: values may be made on any thread.
std::uint64_t new_mark() {
  // Adding 1 to the value before the increment makes the first mark 1, so 0 stays free for
  // readers. Relaxed order is enough, since the counter publishes no other data.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

class SignalJobLog final : public JobLogSink {
 public:
  explicit SignalJobLog(JobLines lines) : lines_(lines) {}
  void append(std::string line) override { lines_.write()->push_back(std::move(line)); }
  // One write for the lot: readers are told once.
  void append_lines(std::vector<std::string> lines) override {
    // Returning before write() spares the readers a change notice for nothing.
    if (lines.empty()) return;
    auto guard = lines_.write();
    for (std::string& line : lines) guard->push_back(std::move(line));
  }
  std::vector<std::string> lines() const override { return lines_.peek().lines(); }

 private:
  JobLines lines_;
};

}  // namespace

JobLogLines::JobLogLines() : mark_(new_mark()) {}

JobLogLines::JobLogLines(std::vector<std::string> lines) : lines_(std::move(lines)), mark_(new_mark()) {}

JobLogLines::JobLogLines(std::initializer_list<std::string> lines) : lines_(lines), mark_(new_mark()) {}

JobLogLines::JobLogLines(const JobLogLines& other) : lines_(other.lines_), mark_(new_mark()) {}

JobLogLines::JobLogLines(JobLogLines&& other) noexcept
    : lines_(std::move(other.lines_)), mark_(std::exchange(other.mark_, new_mark())) {
  other.lines_.clear();
}

JobLogLines& JobLogLines::operator=(const JobLogLines& other) {
  if (this != &other) {
    lines_ = other.lines_;
    mark_ = new_mark();
  }
  return *this;
}

JobLogLines& JobLogLines::operator=(JobLogLines&& other) noexcept {
  if (this != &other) {
    lines_ = std::move(other.lines_);
    other.lines_.clear();
    mark_ = std::exchange(other.mark_, new_mark());
  }
  return *this;
}

void JobLogLines::pop_back() {
  lines_.pop_back();
  // With 5 lines, a pop and then a push give 5 again; under an unchanged mark a reader would keep
  // the old fifth line.
  mark_ = new_mark();
}

void JobLogLines::clear() {
  lines_.clear();
  mark_ = new_mark();
}

JobLog signal_job_log(JobLines lines) { return JobLog(std::make_shared<SignalJobLog>(lines)); }

}  // namespace mq
