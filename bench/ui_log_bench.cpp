// The cost of rendering and patching a job log as it grows: each step appends one
// line and runs one render pass, ending in the patch text the window would send.
// Two shapes of log: rows as plain elements (all built and diffed again on each
// pass) and rows as keyed components with equal-comparing props (only the new row
// renders).
//   build/bench/ui_log_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/json_host.h"
#include "ui/ui.h"

namespace {

using bench::JsonHost;

struct LogProps {
  ui::Signal<std::vector<std::string>>* lines;
};

ui::Node line_row(const std::string& line) {
  return ui::p().cls(line.find("error") != std::string::npos ? "log-line log-error" : "log-line").text(line);
}

// Shaped like the job drawer's log: one paragraph per line with a class.
ui::Node Log(const LogProps& p) {
  auto lines = ui::use_signal(std::vector<std::string>{});
  *p.lines = lines;
  std::vector<ui::Node> rows;
  rows.reserve(lines.read().size());
  for (const auto& line : lines.read()) rows.push_back(line_row(line));
  return ui::div().cls("log-scroll drawer-log").children(std::move(rows));
}

struct LineProps {
  std::string text;
  bool operator==(const LineProps&) const = default;  // opts the row in: equal props, no render
};

ui::Node LogLine(const LineProps& p) { return line_row(p.text); }

// The same log with each line a keyed row component.
ui::Node RowLog(const LogProps& p) {
  auto lines = ui::use_signal(std::vector<std::string>{});
  *p.lines = lines;
  std::vector<ui::Node> rows;
  rows.reserve(lines.read().size());
  std::size_t i = 0;
  for (const auto& line : lines.read()) {
    rows.push_back(ui::component(LogLine, LineProps{line}).key(std::to_string(i++)));
  }
  return ui::div().cls("log-scroll drawer-log").children(std::move(rows));
}

std::string line_text(std::size_t i) { return "▶ step " + std::to_string(i) + ": compiling module " + std::to_string(i * 7); }

// Appending one line to a log that already holds `range(0)` lines.
template <ui::Node (*LogComponent)(const LogProps&)>
void AppendOneLine(benchmark::State& state) {
  ui::ManualExecutor exec;
  JsonHost host;
  ui::Runtime rt(exec, &host);
  ui::Signal<std::vector<std::string>> lines;
  rt.mount(ui::component(LogComponent, LogProps{&lines}));
  exec.run_until_idle();
  std::vector<std::string> start;
  for (std::int64_t i = 0; i < state.range(0); ++i) start.push_back(line_text(static_cast<std::size_t>(i)));
  lines.set(start);
  exec.run_until_idle();
  std::size_t n = start.size();
  host.ops = 0;
  host.bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (lines.peek().size() > n) lines.write()->pop_back();  // back to the same length, unmeasured
    exec.run_until_idle();
    std::size_t ops_before = host.ops;
    std::uint64_t renders_before = rt.renders();
    state.ResumeTiming();
    lines.write()->push_back(line_text(n));
    exec.run_until_idle();
    state.PauseTiming();
    state.counters["ops"] = static_cast<double>(host.ops - ops_before);
    state.counters["renders"] = static_cast<double>(rt.renders() - renders_before);
    state.ResumeTiming();
  }
}
BENCHMARK(AppendOneLine<Log>)->Name("AppendOneLine/plain_rows")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendOneLine<RowLog>)->Name("AppendOneLine/row_components")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Growing a log from empty to 10,000 lines, `range(0)` lines per render pass (a
// job's output arrives in bursts, drained every 50 ms).
void GrowTo10000(benchmark::State& state) {
  const auto burst = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    ui::ManualExecutor exec;
    JsonHost host;
    ui::Runtime rt(exec, &host);
    ui::Signal<std::vector<std::string>> lines;
    rt.mount(ui::component(Log, LogProps{&lines}));
    exec.run_until_idle();
    for (std::size_t i = 0; i < 10000; i += burst) {
      {
        auto guard = lines.write();
        for (std::size_t k = i; k < i + burst && k < 10000; ++k) guard->push_back(line_text(k));
      }
      exec.run_until_idle();
    }
    state.counters["ops_per_line"] = static_cast<double>(host.ops) / 10000.0;
    state.counters["patch_bytes"] = static_cast<double>(host.bytes);
  }
}
BENCHMARK(GrowTo10000)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
