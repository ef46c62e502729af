// The job log written as a keyed list of row components whose props compare
// equal: appending one line renders the log and the one new row, and the other
// rows are skipped (no render, no diff of their insides). Compare with
// ui_log_bench, whose rows are plain elements that are all built and diffed again.
//   build/bench/ui_rows_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

class CountingHost final : public ui::Host {
 public:
  void apply(const ui::Patch& patch) override {
    ops += patch.size();
    bytes += ui::patch_json(patch).size();
  }
  void eval(std::uint64_t, const std::string&) override {}
  void send_to_eval(std::uint64_t, const std::string&) override {}
  void drop_eval(std::uint64_t) override {}
  std::size_t ops = 0;
  std::size_t bytes = 0;
};

struct LineProps {
  std::string text;
  bool operator==(const LineProps&) const = default;  // opts the row in: equal props, no render
};

ui::Node LogLine(const LineProps& p) {
  return ui::p().cls(p.text.find("error") != std::string::npos ? "log-line log-error" : "log-line").text(p.text);
}

struct LogProps {
  ui::Signal<std::vector<std::string>>* lines;
};

ui::Node Log(const LogProps& p) {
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

std::string line_text(std::size_t i) {
  return "▶ step " + std::to_string(i) + ": compiling module " + std::to_string(i * 7);
}

void AppendOneRow(benchmark::State& state) {
  ui::ManualExecutor exec;
  CountingHost host;
  ui::Runtime rt(exec, &host);
  ui::Signal<std::vector<std::string>> lines;
  rt.mount(ui::component(Log, LogProps{&lines}));
  exec.run_until_idle();
  std::vector<std::string> start;
  for (std::int64_t i = 0; i < state.range(0); ++i) start.push_back(line_text(static_cast<std::size_t>(i)));
  lines.set(start);
  exec.run_until_idle();
  std::size_t n = start.size();
  std::uint64_t renders = 0, steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (lines.peek().size() > n) lines.write()->pop_back();  // back to the same length, unmeasured
    exec.run_until_idle();
    std::uint64_t renders_before = rt.renders();
    state.ResumeTiming();
    lines.write()->push_back(line_text(n));
    exec.run_until_idle();
    state.PauseTiming();
    renders += rt.renders() - renders_before;
    ++steps;
    state.ResumeTiming();
  }
  state.counters["renders_per_line"] = steps ? static_cast<double>(renders) / static_cast<double>(steps) : 0;
}
BENCHMARK(AppendOneRow)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
