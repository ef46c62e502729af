// The cost of one new line in the job drawer's log as the log grows: the real
// drawer, open on a running build, over a workspace handle whose derived checks
// are fixed. Each step appends one line and runs the render pass and effects
// that follow, ending in the patch text the window would send.
//   build/bench/ui_drawer_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/json_host.h"
#include "src/workspace/view/job_drawer.h"
#include "tests/workspace/view/view_test_ws.h"
#include "ui/ui.h"

namespace {

using bench::JsonHost;

// Every kReset lines the log is cut back to its starting length, unmeasured, so
// it stays between `range(0)` and that many more lines. A cut is not an append:
// the view compares the whole log with its chunks then, which at 10,000 lines
// runs the caches through the whole log. A window's log is never cut while it
// grows, so a few unmeasured appends follow each cut (kWarm) and the measured
// ones are appends to a log that only grew, as in the window.
constexpr std::size_t kReset = 64;
constexpr int kWarm = 8;

std::string line_text(std::size_t i) {
  if (i % 50 == 7) return "warning: [options] source value 8 is obsolete (" + std::to_string(i) + ")";
  return "\u25B6 > Task :app:compileReleaseKotlin step " + std::to_string(i);
}

// Appending one line to a log that already holds `range(0)` lines (up to kReset more).
void AppendOneLine(benchmark::State& state) {
  ui::ManualExecutor exec;
  JsonHost host;
  ui::Runtime rt(exec, &host);
  // Nothing is saved: the drawer only reads the project.
  mq::Ws ws = mq::test::make_view_test_ws(rt, std::filesystem::temp_directory_path());
  ws.job(mq::JobKind::Build).state.set(mq::BuildState::running("build_android_release.sh"));
  ws.show_job(mq::JobKind::Build);
  rt.mount(ui::component(mq::JobDrawer));
  exec.run_until_idle();
  std::vector<std::string> start;
  for (std::int64_t i = 0; i < state.range(0); ++i) start.push_back(line_text(static_cast<std::size_t>(i)));
  ws.job_log(mq::JobKind::Build).set(start);
  exec.run_until_idle();
  const std::size_t n = start.size();
  double ops = 0, renders = 0, bytes = 0;
  std::int64_t measured = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (ws.job_log(mq::JobKind::Build).peek().size() >= n + kReset) {
      {
        auto log = ws.job_log(mq::JobKind::Build).write();
        while (log->size() > n) log->pop_back();
      }
      exec.run_until_idle();
      for (int w = 0; w < kWarm; ++w) {
        ws.job_log(mq::JobKind::Build).write()->push_back(line_text(n));
        exec.run_until_idle();
      }
    }
    exec.run_until_idle();
    const std::size_t ops_before = host.ops, bytes_before = host.bytes;
    const std::uint64_t renders_before = rt.renders();
    state.ResumeTiming();
    ws.job_log(mq::JobKind::Build).write()->push_back(line_text(n));
    exec.run_until_idle();
    state.PauseTiming();
    ops += static_cast<double>(host.ops - ops_before);
    bytes += static_cast<double>(host.bytes - bytes_before);
    renders += static_cast<double>(rt.renders() - renders_before);
    ++measured;
    state.ResumeTiming();
  }
  if (measured > 0) {
    state.counters["ops"] = ops / static_cast<double>(measured);
    state.counters["renders"] = renders / static_cast<double>(measured);
    state.counters["patch_bytes"] = bytes / static_cast<double>(measured);
  }
}
BENCHMARK(AppendOneLine)->Name("DrawerAppendOneLine")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
