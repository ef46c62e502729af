// The login-shell PATH probe: cutting the value out of what a shell prints, and
// running shells that behave, chatter, fail or hang.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "desktop-kit/src/shell_probe.h"
#include "platform/process.h"
#include "src/core/text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mq::test::ScopedEnv;
using mq::test::TempDir;
using namespace std::chrono_literals;

// Long enough for any shell here; only a shell that hangs on purpose reaches it.
constexpr auto kGenerous = 30s;

fs::path write_shell(const TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir.write(name, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Whether a process has ended. A kill takes effect a moment after it was sent,
// so this waits for the process's end as an event (a safety net, not a measure).
bool process_ended(const std::string& pid_text) {
  auto pid = mq::parse_u32(mq::trim(pid_text));
  if (!pid) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(*pid), 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, 60000) == 1;
  ::close(fd);
  return ended;
}

TEST(ShellProbe, PathFromProbeOutputTable) {
  struct Case {
    const char* what;
    std::string output;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"just the probe", "__DESKTOP_KIT_PATH__/usr/bin:/bin", "/usr/bin:/bin"},
      {"greeting before", "Welcome back!\nmotd line\n__DESKTOP_KIT_PATH__/a:/b", "/a:/b"},
      {"logout text after", "__DESKTOP_KIT_PATH__/a:/b\nbye\n", "/a:/b"},
      {"carriage return after", "__DESKTOP_KIT_PATH__/a:/b\r\n", "/a:/b"},
      {"a folder with spaces", "__DESKTOP_KIT_PATH__/opt/my tools/bin:/bin", "/opt/my tools/bin:/bin"},
      {"the last marker is the probe's", "echo __DESKTOP_KIT_PATH__x\n__DESKTOP_KIT_PATH__/real", "/real"},
      {"no marker", "/usr/bin:/bin", std::nullopt},
      {"nothing printed", "", std::nullopt},
      {"an empty PATH", "__DESKTOP_KIT_PATH__", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::path_from_probe_output(c.output), c.path) << c.what;
  }
}

TEST(ShellProbe, FakeShellsTable) {
  TempDir dir;
  // Each fake shell records its arguments, then runs the probe's command the way a
  // shell's "-c" would, with the PATH its profile made.
  const std::string run_probe = "PATH='/opt/tools/bin:/usr/bin:/bin'; export PATH; eval \"$4\"\n";
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"prints the probe", run_probe, "/opt/tools/bin:/usr/bin:/bin"},
      {"chatters around it", "echo 'Welcome!'; printf 'no newline at the end'; echo\n" + run_probe + "echo; echo bye\n",
       "/opt/tools/bin:/usr/bin:/bin"},
      {"profile noise on stderr", "echo 'bash: no job control' >&2\n" + run_probe, "/opt/tools/bin:/usr/bin:/bin"},
      {"exits non-zero after printing", run_probe + "exit 3\n", std::nullopt},
      {"killed by a signal", run_probe + "kill -9 $$\n", std::nullopt},
      {"prints no marker", "echo /usr/bin:/bin\n", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "shell" + std::to_string(n++);
    auto shell = write_shell(dir, name, "printf '%s\\n' \"$@\" > '" + (dir / (name + ".args")).native() + "'\n" + c.body);
    EXPECT_EQ(kit::login_shell_path_with(shell, kGenerous), c.path) << c.what;
    EXPECT_EQ(mq::test::slurp(dir / (name + ".args")), "-l\n-i\n-c\nprintf '__DESKTOP_KIT_PATH__%s' \"$PATH\"\n")
        << c.what;
  }
}

TEST(ShellProbe, AHangingShellIsKilledWithWhatItStarted) {
  TempDir dir;
  const auto sleeper_pid = dir / "sleeper.pid";
  auto shell = write_shell(dir, "hang", "echo $$ > '" + (dir / "shell.pid").native() + "'\nsleep 600 &\necho $! > '" +
                                            sleeper_pid.native() + "'\nwait\n");
  EXPECT_EQ(kit::login_shell_path_with(shell, 1s), std::nullopt);
  // On a loaded machine the limit may come before the shell wrote a number; what
  // it did start must be gone.
  for (const auto& file : {dir / "shell.pid", sleeper_pid}) {
    const std::string pid = mq::test::slurp(file);
    if (!mq::trim(pid).empty()) {
      EXPECT_TRUE(process_ended(pid)) << file << ": " << pid;
    }
  }
}

TEST(ShellProbe, AChildLeftRunningDoesNotHoldTheProbeUp) {
  TempDir dir;
  const auto sleeper_pid = dir / "sleeper.pid";
  // A profile that starts something in the background: it keeps the output pipe
  // open after the shell has ended. Waiting for the pipe to close would run into
  // the time limit and lose the PATH.
  auto shell = write_shell(dir, "daemon", "sleep 600 &\necho $! > '" + sleeper_pid.native() +
                                              "'\nPATH=/opt/d/bin; export PATH; eval \"$4\"\n");
  EXPECT_EQ(kit::login_shell_path_with(shell, kGenerous), "/opt/d/bin");
  auto pid = mq::parse_u32(mq::trim(mq::test::slurp(sleeper_pid)));
  ASSERT_TRUE(pid);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

TEST(ShellProbe, TheShellComesFromShell) {
  TempDir dir;
  auto shell = write_shell(dir, "fake", "PATH=/from/shell; export PATH; eval \"$4\"\n");
  {
    ScopedEnv env("SHELL", shell.native());
    EXPECT_EQ(kit::login_shell_path(), "/from/shell");
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env("SHELL", value);
    EXPECT_EQ(kit::login_shell_path(), std::nullopt);
  }
  EXPECT_EQ(kit::login_shell_path_with((dir / "missing").native(), kGenerous), std::nullopt);
}

TEST(ShellProbe, RealBashReadsTheLoginProfile) {
  TempDir home;
  // Debian's /etc/profile sets PATH first; the user's profile puts its folder in front.
  home.write(".bash_profile", "echo 'hello from the profile'\nPATH=\"$HOME/tools/bin:$PATH\"\n");
  ScopedEnv env("HOME", home.path().native());
  auto path = kit::login_shell_path_with("bash", kGenerous);
  ASSERT_TRUE(path);
  EXPECT_TRUE(mq::starts_with(*path, (home / "tools/bin").native() + ":")) << *path;
}

// Start-up asks the login shell in `mcp` mode too, and a shell that hangs holds the
// server up only until the probe's time limit.
TEST(ShellProbe, McpModeAsksTheLoginShellAndOutlivesOneThatHangs) {
  TempDir dir;
  const auto asked = dir / "asked";
  auto shell = write_shell(dir, "hang", "printf '%s\\n' \"$@\" > '" + asked.native() + "'\nexec sleep 600\n");
  platform::ProcessSpec spec;
  spec.argv = {MQ_BINARY, "mcp"};
  spec.env.emplace("SHELL", shell.native());
  auto out = platform::run_process(spec);  // stdin is /dev/null: the server ends at once
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->status.success()) << platform::describe_exit(out->status) << "\n" << out->err;
  EXPECT_EQ(out->out, "");
  EXPECT_TRUE(mq::starts_with(mq::test::slurp(asked), "-l\n-i\n-c\n"));
}

}  // namespace
