/*
 * Polls a started program from a coroutine: sleep, drain its new lines into the log, and finish
 * with the outcome once drain gives one.
 */
#include "src/workspace/runner/run_streaming.h"

#include <chrono>
#include <utility>

#include "src/workspace/runner/command_runner.h"
#include "ui/async.h"

namespace mq {

namespace {
constexpr auto kDrainInterval = std::chrono::milliseconds(50);
}  // namespace

ui::Task<Status> run_streaming(platform::ProcessSpec command, std::string name, JobLog log) {
  StreamingRun run = StreamingRun::start(std::move(command), std::move(name));
  for (;;) {
    co_await ui::sleep(kDrainInterval);
    if (auto outcome = run.drain(log)) co_return std::move(*outcome);
  }
}

}  // namespace mq
