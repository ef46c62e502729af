// Start-up time of the window with its root showing the project picker, against a
// bare QWebEngineView page with the same rendering settings (bench/bare_page),
// with a login profile in HOME (SHELL=bash) and with SHELL unset. Run it under a
// display, e.g.
//   xvfb-run -a build/bench/startup_bench [runs]
// It starts build/marquelind with MARQUELIND_STARTUP_PROBE=1, which makes the
// program print its figure and close once the first render is in the page; both
// sides are timed from spawn to exit, in turn; medians and ours / theirs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>
#include <fstream>

#include "bench/interleaved.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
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
  const auto bare = self.parent_path() / "bare_page";
  if (!std::filesystem::exists(bare)) {
    std::fprintf(stderr, "no bare page at %s (build the bare_page target)\n", bare.c_str());
    return 1;
  }
  // A login profile that takes a while, as one that sets up a version manager does.
  {
    std::ofstream profile(home / ".bash_profile");
    profile << "for i in $(seq 1 30000); do :; done\nexport PATH=\"$HOME/bin:$PATH\"\n";
  }
  // One start, spawn to exit: the program closes once its first render is in the
  // page, the bare page once its page has loaded. Also gives the program's own
  // in-process figure.
  auto start_once = [&](const std::filesystem::path& binary, bool shell, double* in_process) {
    platform::ProcessSpec spec;
    spec.argv.push_back(binary.string());
    spec.env.emplace("MARQUELIND_STARTUP_PROBE", std::string(1, '1'));
    spec.env.emplace("HOME", home.string());
    spec.env.emplace("XDG_CONFIG_HOME", (home / ".config").string());
    spec.env.emplace("XDG_DATA_HOME", (home / ".local/share").string());
    if (shell) {
      spec.env.emplace("SHELL", std::string("/bin/bash"));
    } else {
      spec.env.emplace("SHELL", std::nullopt);
    }
    const auto begin = std::chrono::steady_clock::now();
    auto out = platform::run_process(spec);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!out || !out->status.success()) {
      std::fprintf(stderr, "%s failed: %s\n", binary.c_str(), out ? out->err.c_str() : out.error().c_str());
      std::exit(1);
    }
    if (in_process) {
      const auto at = out->out.find("first render applied ");
      *in_process = at == std::string::npos ? -1 : std::atof(out->out.c_str() + at + 21) / 1e3;
    }
    return total;
  };
  for (bool shell : {true, false}) {
    std::vector<double> ours, theirs, inside;
    for (int i = 0; i < runs; ++i) {
      double in_process = -1;
      if (i % 2 == 0) {
        ours.push_back(start_once(program, shell, &in_process));
        theirs.push_back(start_once(bare, shell, nullptr));
      } else {
        theirs.push_back(start_once(bare, shell, nullptr));
        ours.push_back(start_once(program, shell, &in_process));
      }
      inside.push_back(in_process);
    }
    const double o = bench::median(ours), t = bench::median(theirs);
    std::printf("%-44s ours %10s   bare page %10s   ratio %.2f (ours / theirs, medians of %d interleaved rounds)\n",
                shell ? "start-up to first render, login profile" : "start-up to first render, SHELL unset",
                bench::seconds_text(o).c_str(), bench::seconds_text(t).c_str(), t > 0 ? o / t : 0, runs);
    std::printf("  (spawn to exit for both; the program's own figure, process start to first render: %s)\n",
                bench::seconds_text(bench::median(inside)).c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
