/*
 * Keeps a job's lines in a vector behind the sink interface that each JobLog handle forwards to.
 */
#include "src/workspace/runner/job_log.h"

#include <iterator>
#include <utility>

namespace mq {

namespace {

class MemoryJobLog final : public JobLogSink {
 public:
  void append(std::string line) override { lines_.push_back(std::move(line)); }
  void append_lines(std::vector<std::string> lines) override {
    // An empty log takes over the whole vector; otherwise the strings are moved behind the earlier
    // lines, which keeps the order.
    if (lines_.empty()) {
      lines_ = std::move(lines);
      return;
    }
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  std::vector<std::string> lines() const override { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

JobLog::JobLog(std::shared_ptr<JobLogSink> sink) : sink_(std::move(sink)) {}

JobLog JobLog::in_memory() { return JobLog(std::make_shared<MemoryJobLog>()); }

void append_job_log(const JobLog& log, std::string_view line) { log.append(std::string(line)); }

}  // namespace mq
