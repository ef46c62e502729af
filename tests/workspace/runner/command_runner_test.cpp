/*
 * Runs small bash scripts through StreamingRun and checks the lines that reach a JobLog and the
 * Status that ends the run. fake_program writes a script into a temporary folder; a test then
 * either lets run_to_end wait for it or polls drain() until that returns a Status. Scripts that
 * block on a pipe or wait for a marker file make the timing cases repeatable without sleeps. The
 * tests at the end append to a JobLog directly, to check the line rules without a process.
 */
#include "src/workspace/runner/command_runner.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A fake program: a bash script in the temporary folder.
fs::path fake_program(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir.write("bin/" + name, "#!/bin/bash\n" + body + "\n");
  // The script is started by its path, which needs the execute bit; without it the start fails
  // with error 13, as plain.sh shows below.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

struct Outcome {
  Status status;
  std::vector<std::string> lines;
};

// The name is what error messages call the program, whatever its path. The lines are read after
// wait() returns, when the output is complete.
Outcome run_to_end(platform::ProcessSpec command, const std::string& name) {
  JobLog log = JobLog::in_memory();
  StreamingRun run = StreamingRun::start(std::move(command), name);
  Status status = run.wait(log);
  return {std::move(status), log.lines()};
}

TEST(StreamingRun, OutcomeAndLinesTable) {
  TempDir dir;
  struct Case {
    std::string label;
    std::string body;
    std::optional<std::string> error;  // nothing: success
    std::vector<std::string> lines;
  };
  // Worked cases: "\e[1m  \e[0m" leaves two spaces once its codes are removed and is dropped as
  // blank, as is "\e[2K", which leaves nothing. The bytes ff and fe become one U+FFFD each, and so
  // does c3, a lead byte cut off by the line end. With an empty stdin, cat ends at once instead of
  // hanging the run.
  const Case cases[] = {
      {"silent", "exit 0", std::nullopt, {}},
      {"fails", "echo working; exit 1", "tool exited with code 1", {"working"}},
      {"crlf", "printf 'one\\r\\ntwo\\r\\n'", std::nullopt, {"one", "two"}},
      {"ansi", "printf '\\e[31mred\\e[0m text\\n\\e[1m  \\e[0m\\n\\e[2K\\n'", std::nullopt, {"red text"}},
      {"blank and indented", "printf '\\n   \\n\\t\\n  indented\\nplain\\n'", std::nullopt,
       {"  indented", "plain"}},
      {"last line without LF", "printf 'a\\nb'", std::nullopt, {"a", "b"}},
      {"stderr just before exit", "echo out; echo 'error: the last word' >&2; exit 3",
       "tool exited with code 3", {"out", "error: the last word"}},
      {"invalid UTF-8 then more", "printf 'bad \\xff\\xfe line\\nafter\\n'; printf 'x\\xc3\\n' >&2",
       std::nullopt, {"bad \uFFFD\uFFFD line", "after", "x\uFFFD"}},
      {"stdin is empty", "cat; echo done", std::nullopt, {"done"}},
      {"killed", "echo before; kill -KILL $$", "tool was killed by signal 9 (SIGKILL)", {"before"}},
  };
  for (const Case& c : cases) {
    // Each pass overwrites the same script, which works because run_to_end has already waited for
    // the previous one.
    const fs::path tool = fake_program(dir, "tool", c.body);
    Outcome got = run_to_end({{tool.string()}}, "tool");
    if (c.error) {
      ASSERT_FALSE(got.status.ok()) << c.label;
      EXPECT_EQ(got.status.error(), *c.error) << c.label;
    } else {
      EXPECT_TRUE(got.status.ok()) << c.label << ": " << got.status.error();
    }
    // Sorted vectors still count duplicates, so a line logged twice fails the comparison.
    if (c.label == "stderr just before exit" || c.label == "invalid UTF-8 then more") {
      // The two streams interleave in arrival order; compare as sets of lines.
      std::sort(got.lines.begin(), got.lines.end());
      std::vector<std::string> want = c.lines;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got.lines, want) << c.label;
    } else {
      EXPECT_EQ(got.lines, c.lines) << c.label;
    }
  }
}

TEST(StreamingRun, ProgramThatCannotStart) {
  TempDir dir;
  Outcome missing = run_to_end({{"mq-no-such-program-anywhere"}}, "Gradle");
  EXPECT_EQ(missing.status.error(), "Could not start Gradle: No such file or directory (os error 2)");
  EXPECT_TRUE(missing.lines.empty());

  const fs::path tool = fake_program(dir, "tool", "echo hi");
  platform::ProcessSpec spec{{tool.string()}};
  // Here the program exists and the working folder does not, yet the error is the same one and
  // names the run, not the folder.
  spec.cwd = dir / "no-such-folder";
  EXPECT_EQ(run_to_end(spec, "build_apk.sh").status.error(),
            "Could not start build_apk.sh: No such file or directory (os error 2)");

  const fs::path not_executable = dir.write("plain.sh", "echo hi\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run_to_end({{not_executable.string()}}, "x").status.error(),
            "Could not start x: Permission denied (os error 13)");
}

TEST(StreamingRun, ReadsBothStreamsCompletely) {
  TempDir dir;
  // Each seq writes over 100 kB, more than a Linux pipe holds by default. A reader that finished
  // stdout before touching stderr would hang: the script would block on the full stderr pipe and
  // never close stdout.
  const fs::path tool = fake_program(dir, "tool", "seq 1 20000; seq 20001 40000 >&2; exit 0");
  Outcome got = run_to_end({{tool.string()}}, "tool");
  ASSERT_TRUE(got.status.ok());
  EXPECT_EQ(got.lines.size(), 40000u);
}

// Lines reach the log in batches of one read each: a line longer than a read, or
// one that a read cuts in two, still arrives whole, and a stream keeps its order.
TEST(StreamingRun, LinesAcrossReadsArriveWholeAndInOrder) {
  TempDir dir;
  const fs::path tool = fake_program(
      dir, "tool", "head -c 200000 /dev/zero | tr '\\0' x; printf '\\n'; seq 1 30000; printf 'end'");
  Outcome got = run_to_end({{tool.string()}}, "tool");
  ASSERT_TRUE(got.status.ok()) << got.status.error();
  // One line of 200000 x's, 30000 numbers and the unterminated "end" make 30002. The long line
  // takes index 0, so index i holds the number i.
  ASSERT_EQ(got.lines.size(), 30002u);
  EXPECT_EQ(got.lines.front(), std::string(200000, 'x'));
  for (std::size_t i = 1; i <= 30000; ++i) ASSERT_EQ(got.lines[i], std::to_string(i));
  EXPECT_EQ(got.lines.back(), "end");
}

TEST(StreamingRun, DrainNeverWaitsForTheProgram) {
  TempDir dir;
  const fs::path gate = dir / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Opening a named pipe for reading blocks until someone opens it for writing, so the script
  // stops after "started" until the test lets it go on.
  const fs::path tool =
      fake_program(dir, "tool", "echo started; read -r word < '" + gate.string() + "'; echo \"got $word\"");
  JobLog log = JobLog::in_memory();
  StreamingRun run = StreamingRun::start({{tool.string()}}, "tool");
  // The program is blocked on the gate: draining returns without an outcome.
  while (log.lines().empty()) {
    EXPECT_FALSE(run.drain(log).has_value());
    std::this_thread::yield();
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"started"});
  {
    // The temporary stream opens the pipe, writes and closes it within this statement. Its open
    // waits for the script's side, so neither can miss the other.
    std::ofstream(gate) << "go\n";
  }
  EXPECT_TRUE(run.wait(log).ok());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"started", "got go"}));
}

TEST(StreamingRun, TwoRunsAtOnceWriteIntoTheirOwnLogs) {
  TempDir dir;
  const fs::path a = fake_program(dir, "a", "for i in $(seq 1 500); do echo a$i; done");
  const fs::path b = fake_program(dir, "b", "for i in $(seq 1 500); do echo b$i; done; exit 4");
  JobLog log_a = JobLog::in_memory();
  JobLog log_b = JobLog::in_memory();
  StreamingRun run_a = StreamingRun::start({{a.string()}}, "a");
  StreamingRun run_b = StreamingRun::start({{b.string()}}, "b");
  std::optional<Status> done_a, done_b;
  // One thread polls both runs in turn. A run that has given its Status is not drained again, so
  // that Status is kept.
  while (!done_a || !done_b) {
    if (!done_a) done_a = run_a.drain(log_a);
    if (!done_b) done_b = run_b.drain(log_b);
    std::this_thread::yield();
  }
  EXPECT_TRUE(done_a->ok());
  EXPECT_EQ(done_b->error(), "b exited with code 4");
  const auto lines_a = log_a.lines();
  const auto lines_b = log_b.lines();
  ASSERT_EQ(lines_a.size(), 500u);
  ASSERT_EQ(lines_b.size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) {
    EXPECT_EQ(lines_a[i], "a" + std::to_string(i + 1));
    EXPECT_EQ(lines_b[i], "b" + std::to_string(i + 1));
  }
}

TEST(StreamingRun, DroppedRunLetsTheProgramFinish) {
  TempDir dir;
  const fs::path marker = dir / "finished";
  const fs::path tool = fake_program(dir, "tool", "seq 1 10000; touch '" + marker.string() + "'");
  // Written before the first run starts: a script still open for writing while
  // another thread spawns a child is inherited by it and cannot be run ("Text
  // file busy") until that child ends.
  const fs::path waiter = fake_program(
      dir, "waiter", "while [ ! -e '" + marker.string() + "' ]; do :; done; echo seen");
  {
    // The run is destroyed at the end of this block without a drain or a wait.
    StreamingRun run = StreamingRun::start({{tool.string()}}, "tool");
  }
  // Nobody drains: the program still runs to its end. A second run waits for it.
  Outcome got = run_to_end({{waiter.string()}}, "waiter");
  // The waiter prints only once the marker exists, so this line proves the first script got past
  // its output to the touch. Had it been stopped early, the waiter would loop for good.
  EXPECT_EQ(got.lines, std::vector<std::string>{"seen"});
}

TEST(JobLog, CopiesShareTheLines) {
  JobLog log = JobLog::in_memory();
  JobLog copy = log;
  append_job_log(copy, "one");
  append_job_log(log, "two");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"one", "two"}));
}

TEST(AppendOutputLine, KeepsIndentationAndDropsEmptyLines) {
  JobLog log = JobLog::in_memory();
  // The no-break space and em space count as blank, so that line is dropped, as is the one holding
  // only colour codes. The space after "bold" stays, since trailing blanks are not trimmed.
  for (std::string_view line : {"  indented", "\u00A0\u2003", "\x1b[32m\x1b[0m", "\x1b[1mbold\x1b[0m "}) {
    append_output_line(log, line);
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"  indented", "bold "}));
}

// The same rule as the streaming run's: bytes that are not UTF-8 become U+FFFD.
TEST(AppendOutputLine, ShowsBytesThatAreNotUtf8Lossily) {
  JobLog log = JobLog::in_memory();
  // In UTF-8, E9 opens a three-byte sequence, but a space follows. Only the E9 is replaced; the
  // space survives and the colour codes go.
  append_output_line(log, "caf\xE9 \x1b[31mok\x1b[0m");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"caf\uFFFD ok"}));
}

}  // namespace
}  // namespace mq
