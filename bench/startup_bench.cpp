// Start-up time: from process start to the first render applied in the page, for
// the window with its root showing the project picker. Run it under a display, e.g.
//   xvfb-run -a build/bench/startup_bench [runs]
// It starts build/marquelind with MARQUELIND_STARTUP_PROBE=1, which makes the
// program print the figure and close once the first render is in the page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/process.h"

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  auto program = self.parent_path().parent_path() / "marquelind";
  if (!std::filesystem::exists(program)) {
    std::fprintf(stderr, "no program at %s\n", program.c_str());
    return 1;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "no display: run this under xvfb-run -a\n");
    return 1;
  }
  // The program reads its settings at start: it gets a home of its own, so the
  // figures do not depend on the settings of whoever runs the bench.
  std::string home_pattern = (std::filesystem::temp_directory_path() / "mq-startup-XXXXXX").string();
  if (mkdtemp(home_pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary home\n");
    return 1;
  }
  const std::filesystem::path home = home_pattern;
  std::vector<double> in_process, wall;
  for (int i = 0; i < runs; ++i) {
    platform::ProcessSpec spec;
    spec.argv.push_back(program.string());
    spec.env.emplace("MARQUELIND_STARTUP_PROBE", std::string(1, '1'));
    spec.env.emplace("HOME", home.string());
    spec.env.emplace("XDG_CONFIG_HOME", (home / ".config").string());
    spec.env.emplace("XDG_DATA_HOME", (home / ".local/share").string());
    auto start = std::chrono::steady_clock::now();
    auto out = platform::run_process(spec);
    double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!out) {
      std::fprintf(stderr, "run %d: %s\n", i + 1, out.error().c_str());
      return 1;
    }
    double ms = -1;
    auto at = out->out.find("first render applied ");
    if (at != std::string::npos) ms = std::atof(out->out.c_str() + at + 21);
    if (ms < 0) {
      std::fprintf(stderr, "run %d printed no figure:\n%s\n%s\n", i + 1, out->out.c_str(), out->err.c_str());
      return 1;
    }
    in_process.push_back(ms);
    wall.push_back(total);
    std::printf("run %2d: first render %.1f ms after process start (%.1f ms until the process ended)\n", i + 1, ms,
                total);
  }
  auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms\n", what, v.front(), v[v.size() / 2], v.back());
  };
  report("first render", in_process);
  report("whole run", wall);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
