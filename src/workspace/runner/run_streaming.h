// The awaitable form of the command runner: a job's task starts a program and
// awaits its end while the program's output lines land in the job's log. The task
// never blocks its thread: every 50 ms it takes the lines that arrived and goes
// back to its executor (the window's loop, or the `mcp` loop).
#pragma once

#include <string>

#include "platform/process.h"
#include "src/core/result.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// Runs `command` to its end (stdin /dev/null, both streams piped and read to their
// end). Success when it exits with code 0; otherwise "Could not start {name}: …",
// "{name} exited with code N", "{name} was killed by signal N (…)" or "wait: …".
// Only the program's own lines are written into the log.
ui::Task<Status> run_streaming(platform::ProcessSpec command, std::string name, JobLog log);

}  // namespace mq
