/*
 * Adapts a UI signal to the job log interface: appended lines are moved into the signal's vector,
 * and reading hands back a copy of that vector.
 */
#include "src/workspace/jobs/job_log_signal.h"

#include <memory>
#include <utility>

namespace mq {

namespace {

class SignalJobLog final : public JobLogSink {
 public:
  explicit SignalJobLog(JobLines lines) : lines_(lines) {}
  void append(std::string line) override { lines_.write()->push_back(std::move(line)); }
  std::vector<std::string> lines() const override { return lines_.peek(); }

 private:
  JobLines lines_;
};

}  // namespace

JobLog signal_job_log(JobLines lines) { return JobLog(std::make_shared<SignalJobLog>(lines)); }

}  // namespace mq
