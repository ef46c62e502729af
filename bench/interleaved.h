// Side-by-side timing for the benchmarks that weigh the program against what a
// user would script instead: the two sides run in turn, round after round, so a
// change in the machine's load falls on both; each side's median is printed with
// the ratio ours / theirs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Seconds one call of `fn` takes.
inline double time_once(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Comparison {
  double ours = 0;    // median seconds
  double theirs = 0;  // median seconds
  double ratio() const { return theirs > 0 ? ours / theirs : 0; }
};

// A figure in the unit that suits it.
inline std::string seconds_text(double s) {
  char buf[32];
  if (s >= 1) {
    std::snprintf(buf, sizeof buf, "%.3f s", s);
  } else if (s >= 1e-3) {
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  }
  return buf;
}

// Runs `ours` and `theirs` alternately `rounds` times (which goes first alternates
// too); each returns the seconds it measured itself, for a side whose endpoint is
// not the end of the call (a process timed to its content, not to its teardown).
// Prints "label: ours X, theirs Y, ratio R (ours / theirs)" with medians; a row
// that weighs something other than the program names its first side.
inline Comparison compare_measured(const std::string& label, int rounds,
                                   const std::function<double()>& ours,
                                   const std::function<double()>& theirs,
                                   const std::string& theirs_name = "theirs",
                                   const std::string& ours_name = "ours") {
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      a.push_back(ours());
      b.push_back(theirs());
    } else {
      b.push_back(theirs());
      a.push_back(ours());
    }
  }
  Comparison c{median(a), median(b)};
  std::printf(
      "%-44s %s %10s   %s %10s   ratio %.2f (%s / theirs, medians of %d interleaved rounds)\n",
      label.c_str(), ours_name.c_str(), seconds_text(c.ours).c_str(), theirs_name.c_str(),
      seconds_text(c.theirs).c_str(), c.ratio(), ours_name.c_str(), rounds);
  std::fflush(stdout);
  return c;
}

// compare_measured for sides timed from the start to the end of the call.
inline Comparison compare(const std::string& label, int rounds, const std::function<void()>& ours,
                          const std::function<void()>& theirs,
                          const std::string& theirs_name = "theirs",
                          const std::string& ours_name = "ours") {
  return compare_measured(
      label, rounds, [&] { return time_once(ours); }, [&] { return time_once(theirs); },
      theirs_name, ours_name);
}

}  // namespace bench
