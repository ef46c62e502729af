// Throughput of the job runner: a program's output lines, read by the two reader
// threads and taken into a job log, for outputs of growing size (a Gradle build
// prints tens of thousands of lines), and with ANSI colours as dx prints them.
#include <benchmark/benchmark.h>

#include <string>

#include "src/workspace/jobs/command_runner.h"

namespace {

void run_lines(benchmark::State& state, const std::string& script) {
  std::size_t lines = 0;
  for (auto _ : state) {
    mq::JobLog log = mq::JobLog::in_memory();
    mq::StreamingRun run = mq::StreamingRun::start({{"bash", "-c", script}}, "bench");
    if (!run.wait(log).ok()) state.SkipWithError("the program failed");
    lines = log.lines().size();
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(lines));
}

void BM_PlainLines(benchmark::State& state) {
  const auto n = std::to_string(state.range(0));
  run_lines(state, "seq 1 " + n + "; seq 1 " + n + " >&2");
}
BENCHMARK(BM_PlainLines)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ColouredLines(benchmark::State& state) {
  const auto n = std::to_string(state.range(0));
  run_lines(state, "for ((i = 0; i < " + n + "; i++)); do printf '\\e[32m  Compiling\\e[0m crate-%d v0.1.0\\n' $i; done");
}
BENCHMARK(BM_ColouredLines)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
