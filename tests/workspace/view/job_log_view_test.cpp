#include "src/workspace/view/job_log_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless.h"
#include "ui/ui.h"

namespace mq {
namespace {

TEST(LogLineClass, FirstMatchingRuleWins) {
  struct Case {
    std::string line;
    std::string_view css;
  };
  for (const Case& c : {
           Case{"Warning: 2 errors found", "log-line log-error"},  // the error rule comes first
           Case{"FATAL ERROR in task", "log-line log-error"},
           Case{"\u274C signing failed", "log-line log-error"},
           Case{"\u2717 apksigner", "log-line log-error"},
           Case{"deprecation WARNING", "log-line log-warn"},
           Case{"\u26A0\uFE0F Java 21 is newer than Gradle supports", "log-line log-warn"},
           Case{"\u26A0 plain sign", "log-line log-warn"},
           Case{"\u2705 Build finished", "log-line log-success"},
           Case{"\U0001F389 Released", "log-line log-success"},
           Case{"\u2705 but an error", "log-line log-error"},
           Case{"\u25B6 Running gradle", "log-line"},
           Case{"done \u2705", "log-line"},  // only a leading sign counts
           Case{"\xE2\x9C", "log-line"},     // shorter than the sign's encoding
           Case{"", "log-line"},
       }) {
    EXPECT_EQ(log_line_class(c.line), c.css) << c.line;
  }
}

struct LogHostProps {
  JobLines* lines;
};

ui::Node LogHost(const LogHostProps& p) {
  auto lines = ui::use_signal(JobLogLines{});
  *p.lines = lines;
  return ui::div().cls("host").child(ui::component(JobLogView, JobLogViewProps{lines}));
}

std::vector<std::string> shown(const ui::TestHost& host) {
  std::vector<std::string> out;
  for (const auto* row : host.find_all(".drawer-log > p")) out.push_back(row->text());
  return out;
}

std::vector<std::string> numbered(std::size_t n, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(JobLogView, EmptyLogSaysSoAndRowsAreClassedInOrder) {
  ui::TestHost host;
  JobLines lines;
  host.mount(ui::component(LogHost, LogHostProps{&lines}));
  EXPECT_EQ(host.find("div.host")->html(), R"(<div class="host"><p class="output-empty">No output yet.</p></div>)");

  lines.set({"\u25B6 gradle", "<b>warning</b> & more"});
  host.settle();
  EXPECT_EQ(host.find("div.host")->html(),
            R"(<div class="host"><div class="log-scroll drawer-log"><p class="log-line">▶ gradle</p>)"
            R"(<p class="log-line log-warn">&lt;b&gt;warning&lt;/b&gt; &amp; more</p></div></div>)");

  lines.set({});
  host.settle();
  EXPECT_TRUE(host.find("p.output-empty"));
  EXPECT_FALSE(host.find(".drawer-log"));
}

TEST(JobLogView, AppendingToALongLogRendersAndPatchesTheNewRowOnly) {
  ui::TestHost host;
  JobLines lines;
  host.mount(ui::component(LogHost, LogHostProps{&lines}));
  lines.set(numbered(1000, "line "));
  host.settle();
  ASSERT_EQ(shown(host).size(), 1000u);

  for (int round = 0; round < 3; ++round) {
    std::uint64_t renders = host.runtime().renders();
    std::size_t patches = host.patch_count();
    lines.write()->push_back("appended " + std::to_string(round));
    host.settle();
    // The log, its last chunk and the new row.
    EXPECT_EQ(host.runtime().renders() - renders, 3u);
    EXPECT_EQ(host.patch_count() - patches, 1u);
    // Create the paragraph, its class, its text, and put both in place.
    EXPECT_LE(host.last_patch().size(), 5u);
  }
  auto rows = shown(host);
  ASSERT_EQ(rows.size(), 1003u);
  EXPECT_EQ(rows[999], "line 999");
  EXPECT_EQ(rows[1000], "appended 0");
  EXPECT_EQ(rows[1002], "appended 2");
}

TEST(JobLogView, ARefilledLogShowsItsNewLinesEvenWhereChunksWereFull) {
  // A job started again empties its log; by the next render it may hold as many
  // lines as before, all different.
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
  };
  std::vector<std::string> edited = numbered(200, "old ");
  edited[70] = "changed in place";
  for (const Case& c : {Case{"same length", numbered(200, "old "), numbered(200, "new ")},
                        Case{"longer", numbered(130, "old "), numbered(300, "new ")},
                        Case{"shorter", numbered(300, "old "), numbered(65, "new ")},
                        Case{"one line of a full chunk", numbered(200, "old "), edited}}) {
    ui::TestHost host;
    JobLines lines;
    host.mount(ui::component(LogHost, LogHostProps{&lines}));
    lines.set(c.before);
    host.settle();
    lines.set(c.after);
    host.settle();
    EXPECT_EQ(shown(host), c.after) << c.name;
  }
}

TEST(JobLogView, ALogEmptiedAndRefilledLineByLineShowsItsNewLines) {
  // A new run empties the log and appends its own lines; those may arrive before
  // the log is drawn again, and may make it as long as before, or longer.
  auto append_all = [](JobLines& lines, const std::vector<std::string>& more, std::size_t settle_every,
                       ui::TestHost& host) {
    for (std::size_t i = 0; i < more.size(); ++i) {
      lines.write()->push_back(more[i]);
      if (settle_every && (i + 1) % settle_every == 0) host.settle();
    }
  };
  const std::vector<std::string> old_lines = numbered(1100, "old ");
  const std::vector<std::string> new_lines = numbered(1300, "new ");
  struct Run {
    const char* name;
    std::size_t before, after;  // old lines drawn first; new lines appended after the emptying
    bool drawn_empty;           // the emptied log is drawn before the new lines come
    std::size_t settle_every;   // the new lines are drawn every so many (0: once, at the end)
  };
  for (const Run& r : {Run{"same length, drawn at the end", 200, 200, false, 0},
                       Run{"longer, drawn at the end", 130, 1300, false, 0},
                       Run{"shorter, drawn at the end", 1100, 65, false, 0},
                       Run{"longer, drawn line by line", 100, 700, false, 1},
                       Run{"drawn empty, then in bursts", 600, 1300, true, 37}}) {
    ui::TestHost host;
    JobLines lines;
    host.mount(ui::component(LogHost, LogHostProps{&lines}));
    lines.set(std::vector<std::string>(old_lines.begin(), old_lines.begin() + static_cast<std::ptrdiff_t>(r.before)));
    host.settle();
    lines.write()->clear();
    if (r.drawn_empty) {
      host.settle();
      EXPECT_TRUE(host.find("p.output-empty")) << r.name;
    }
    const std::vector<std::string> want(new_lines.begin(), new_lines.begin() + static_cast<std::ptrdiff_t>(r.after));
    append_all(lines, want, r.settle_every, host);
    host.settle();
    EXPECT_EQ(shown(host), want) << r.name;
  }
}

TEST(JobLogView, TheLastLineReplacedOrALineRemovedShowsAsItIs) {
  ui::TestHost host;
  JobLines lines;
  host.mount(ui::component(LogHost, LogHostProps{&lines}));
  std::vector<std::string> want = numbered(640, "line ");
  lines.set(want);
  host.settle();
  // Removed and another appended in one write: as long as before, the last line other.
  lines.update([](JobLogLines& log) {
    log.pop_back();
    log.push_back("replaced");
  });
  host.settle();
  want.back() = "replaced";
  EXPECT_EQ(shown(host), want);
  // A copy that grew, put back in place of the log.
  JobLogLines grown = lines.peek();
  grown.push_back("one more");
  lines.set(grown);
  host.settle();
  want.push_back("one more");
  EXPECT_EQ(shown(host), want);
  // A line removed, drawn, then appended again: the same lines as before the removal.
  lines.write()->pop_back();
  host.settle();
  want.pop_back();
  EXPECT_EQ(shown(host), want);
  lines.write()->push_back("one more");
  host.settle();
  want.push_back("one more");
  EXPECT_EQ(shown(host), want);
}

TEST(JobLogView, AppendsAcrossChunkBoundariesShowEveryLine) {
  ui::TestHost host;
  JobLines lines;
  host.mount(ui::component(LogHost, LogHostProps{&lines}));
  std::vector<std::string> want;
  // One line at a time, then bursts of 7, 64 and 500 lines, each drawn.
  for (std::size_t burst : {1, 1, 1, 7, 64, 500, 1, 64, 500, 1}) {
    for (std::size_t k = 0; k < burst * 3; ++k) {
      const std::string line = "line " + std::to_string(want.size());
      want.push_back(line);
      lines.write()->push_back(line);
      if ((k + 1) % burst == 0) host.settle();
    }
    ASSERT_EQ(shown(host), want) << "after bursts of " << burst;
  }
}

}  // namespace
}  // namespace mq
