// Throughput of the job runner: a program's output lines, read by the two reader
// threads and taken into a job log, for outputs of growing size (a Gradle build
// prints tens of thousands of lines), and with ANSI colours as dx prints them.
// First, in wall-clock time against `cat`: one million 80-byte lines from a file,
// through the runner into a log, against `cat file` read from its pipe with every
// line kept in memory, as the log keeps them.
//   build/bench/command_runner_bench [--rounds=N] [google benchmark flags]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleaved.h"
#include "src/workspace/runner/command_runner.h"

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

// A file of `n` lines of 80 bytes (79 and LF), made once.
std::filesystem::path lines_file(std::size_t n) {
  const auto path = std::filesystem::temp_directory_path() / ("mq-bench-lines-" + std::to_string(::getpid()));
  std::ofstream out(path, std::ios::binary);
  std::string line(79, ' ');
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    line.replace(0, line.size(), 79, '.');
    line.replace(0, 5, "line ");
    line.replace(5, number.size(), number);
    out << line << '\n';
  }
  return path;
}

void compare_with_cat(int rounds) {
  constexpr std::size_t kLines = 1000000;
  const std::filesystem::path file = lines_file(kLines);
  // The last run's log, counted after the timing: reading it copies every line.
  mq::JobLog last = mq::JobLog::in_memory();
  const bench::Comparison c = bench::compare(
      "runner, 1M 80-byte lines", rounds,
      [&] {
        mq::JobLog log = mq::JobLog::in_memory();
        mq::StreamingRun run = mq::StreamingRun::start({{"cat", file.string()}}, "cat");
        if (!run.wait(log).ok()) std::fprintf(stderr, "cat failed\n");
        last = log;
      },
      [&] {
        // The peer keeps every line too, as the log does: read from the program's
        // pipe, split at LF and stored one string each.
        FILE* pipe = ::popen(("cat '" + file.string() + "'").c_str(), "r");
        if (pipe == nullptr) {
          std::fprintf(stderr, "cat failed\n");
          return;
        }
        std::vector<std::string> lines;
        std::string pending;
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
          std::string_view rest(chunk, n);
          for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
            pending.append(rest.substr(0, lf));
            lines.push_back(std::move(pending));
            pending.clear();
            rest.remove_prefix(lf + 1);
          }
          pending.append(rest);
        }
        if (!pending.empty()) lines.push_back(std::move(pending));
        if (::pclose(pipe) != 0) std::fprintf(stderr, "cat failed\n");
        benchmark::DoNotOptimize(lines.data());
      },
      "cat, lines kept");
  const std::size_t got = last.lines().size();
  std::printf("  %zu lines in the log; ours %.2f M lines/s, cat %.2f M lines/s\n\n", got,
              static_cast<double>(kLines) / c.ours / 1e6, static_cast<double>(kLines) / c.theirs / 1e6);
  std::filesystem::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) rounds = std::atoi(argv[i] + 9);
  }
  compare_with_cat(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
