/*
 * Checks the age, size and name texts shown for files. The clock is fixed for the age tests and
 * file times are computed back from it, so the expected texts do not depend on when the tests run.
 */
#include "src/workspace/model/file_labels.h"

#include <gtest/gtest.h>

#include "src/core/civil_time.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The file clock may count from another epoch than Unix time, so the value is built on the system
// clock and converted.
fs::file_time_type file_time(std::int64_t unix_seconds, std::int64_t millis = 0) {
  const std::chrono::system_clock::time_point t{std::chrono::seconds(unix_seconds) +
                                                std::chrono::milliseconds(millis)};
  return std::chrono::file_clock::from_sys(t);
}

TEST(FileLabels, RelativeAgeTable) {
  const std::int64_t now = 1'700'000'000;
  ScopedClock clock(now);
  struct Case {
    std::int64_t elapsed;
    std::string_view want;
  };
  // The rows sit on both sides of each unit change. A negative elapsed time is a file dated in the
  // future.
  for (const Case& c :
       {Case{-30, "just now"}, Case{0, "just now"}, Case{59, "just now"}, Case{60, "1 min ago"},
        Case{3599, "59 min ago"}, Case{3600, "1 h ago"}, Case{86399, "23 h ago"},
        Case{86400, "1 days ago"}, Case{10 * 86400 + 5, "10 days ago"}}) {
    EXPECT_EQ(relative_age(file_time(now - c.elapsed)), c.want) << c.elapsed;
  }
  // Whole seconds are counted: 59.5 s is still under a minute.
  EXPECT_EQ(relative_age(file_time(now - 60, 500)), "just now");
}

TEST(FileLabels, FileLabels) {
  const std::int64_t now = 1'700'000'000;
  ScopedClock clock(now);
  struct Case {
    fs::path path;
    std::uint64_t size;
    std::int64_t age;
    std::string_view want;
  };
  // Sizes are divided by 1048576 and rounded to one decimal, ties to even: 262144 is 0.25 and
  // shows as 0.2. A byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"/p/app-release.aab", 1048576, 7200, "app-release.aab \u00B7 1.0 MB \u00B7 2 h ago"},
      {"/p/small.apk", 262144, 30, "small.apk \u00B7 0.2 MB \u00B7 just now"},
      {"/p/tie.apk", 786432, 120, "tie.apk \u00B7 0.8 MB \u00B7 2 min ago"},  // 0.75 to even
      {"/p/big.ipa", 52428800 + 104858, 90000, "big.ipa \u00B7 50.1 MB \u00B7 1 days ago"},
      {"/p/\xFF.aab", 0, 0, "\uFFFD.aab \u00B7 0.0 MB \u00B7 just now"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_entry_label({c.path, file_time(now - c.age), c.size}), c.want);
  }
  // A root or ".." has no name to show, while a trailing slash is ignored.
  EXPECT_EQ(file_name_text({"/", {}, 0}), "");
  EXPECT_EQ(file_name_text({"/p/..", {}, 0}), "");
  EXPECT_EQ(file_name_text({"/p/out/", {}, 0}), "out");
}

}  // namespace
}  // namespace mq
