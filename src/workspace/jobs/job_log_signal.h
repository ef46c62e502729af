// The job log form that the window uses: the lines live in a UI signal of the
// workspace, one per job kind, so the job drawer draws again with every line.
#pragma once

#include <string>
#include <vector>

#include "src/workspace/jobs/job_log.h"
#include "ui/signal.h"

namespace mq {

using JobLines = ui::Signal<std::vector<std::string>>;

// A log whose lines are appended inside a write of `lines`. Used on the UI thread.
JobLog signal_job_log(JobLines lines);

}  // namespace mq
