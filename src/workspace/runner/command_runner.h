// Runs one external program of a job with its output streaming into the job's log.
// The program gets /dev/null as standard input and two pipes for its output (never
// this process's own streams, which carry the protocol in `mcp` mode); one thread
// reads each pipe and hands whole lines over a channel. The job's own thread takes
// them from the channel without blocking (`drain`), so it can keep a window
// drawing while the program runs; see run_streaming.h for the awaitable form.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "src/core/result.h"
#include "src/workspace/runner/job_log.h"

namespace mq {

struct RunnerChannel;

class StreamingRun {
 public:
  // Starts the program. `name` labels it in the failure texts ("Gradle",
  // "dx bundle", a script's file name). A program that cannot be started is not an
  // error here: the run then ends with "Could not start {name}: {reason}".
  static StreamingRun start(platform::ProcessSpec command, std::string name);

  StreamingRun(StreamingRun&&) noexcept = default;
  StreamingRun& operator=(StreamingRun&&) noexcept = default;
  // Dropping an unfinished run lets the program run on; its lines are discarded.
  ~StreamingRun();

  // Appends the lines that arrived since the last call (see append_output_line)
  // and gives the outcome once the program has ended and both of its streams were
  // read to the end; nothing while it still runs. Never blocks.
  std::optional<Status> drain(const JobLog& log);

  // Blocks until the outcome, appending lines as they arrive. For callers that have
  // no executor to return to (tests, command-line tools).
  Status wait(const JobLog& log);

 private:
  explicit StreamingRun(std::shared_ptr<RunnerChannel> channel);
  std::shared_ptr<RunnerChannel> channel_;
};

// Adds one line of program output to a log as the streaming run does: invalid
// UTF-8 shown lossily, ANSI escape sequences removed, a line that is then empty
// or only white space dropped, indentation kept.
void append_output_line(const JobLog& log, std::string_view line);

}  // namespace mq
