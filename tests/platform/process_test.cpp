/*
 * Runs real child processes through run_process and checks their output, their end, their
 * environment and how the program is found. A child that ran and ended badly still gives an ok
 * Result whose status says how it ended; only a program that cannot be started gives an error.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(Process, CapturesBothStreamsToTheEnd) {
  auto r = run_process({{"bash", "-c", "echo out; echo err >&2; printf 'last'; printf 'tail' >&2; exit 3"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out\nlast");
  // Neither stream ends in a line break here, so reading only whole lines would lose both tails.
  EXPECT_EQ(r->err, "err\ntail");
  EXPECT_EQ(r->status.code, 3);
  EXPECT_FALSE(r->status.success());
}

TEST(Process, ChildGetsNullStdinAndItsOwnEnvironment) {
  ProcessSpec spec{{"bash", "-c", "read -r x; echo \"[$x][$MQ_A][${HOME-unset}]\""}};
  spec.env["MQ_A"] = "a b";
  // nullopt removes the variable, so ${HOME-unset} prints its fallback; an empty value would print
  // nothing.
  spec.env["HOME"] = std::nullopt;
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "[][a b][unset]\n");
  EXPECT_EQ(std::getenv("MQ_A"), nullptr);
}

TEST(Process, LooksUpTheProgramOnTheChildsPath) {
  mq::test::TempDir dir;
  const auto tool = dir.write("bin/mqtool", "#!/bin/sh\necho from-tool \"$@\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ProcessSpec spec{{"mqtool", "x"}};
  spec.env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
  spec.cwd = dir.path();
  auto r = run_process(spec);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "from-tool x\n");

  auto missing = run_process({{"mq-no-such-program"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "mq-no-such-program: program not found");
}

TEST(Process, SignalEndsAreDescribed) {
  auto r = run_process({{"bash", "-c", "kill -TERM $$"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.signal, 15);
  EXPECT_EQ(describe_exit(r->status), "killed by signal 15 (SIGTERM)");
  EXPECT_EQ(describe_exit(ExitStatus{2, 0}), "exit code 2");
}

}  // namespace
}  // namespace platform
