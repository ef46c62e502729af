// The real program's window ended by SIGTERM or SIGINT: the window closes as the
// user would close it, the process exits with 0, and the web engine's helper
// processes end too.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

// This process's environment with the given variables replaced or added.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == "MARQUELIND_STARTUP_PROBE";
    for (const std::string& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

TEST(WindowSignals, SigtermAndSigintCloseTheWindowAndItsHelpers) {
  // Helpers the program leaves behind become this process's children, so the test
  // can wait for every one of them.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    mq::test::TempDir dir;
    std::vector<std::string> env = environment_with(
        {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir.path() / ".config").string(),
         "XDG_DATA_HOME=" + (dir.path() / ".local/share").string(), "MARQUELIND_LOG=info", "NO_COLOR=1", "DISABLE_UPDATE_CHECK=1"});
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A process group of its own holds the program and every helper it starts.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv{const_cast<char*>(MQ_BINARY), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, MQ_BINARY, &actions, &attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);

    // The signal comes once the page shows the first render: the web engine runs.
    std::string output;
    char buf[4096];
    bool rendered = false;
    while (!rendered) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
      rendered = output.find("first render applied") != std::string::npos;
    }
    ASSERT_TRUE(rendered) << output;
    ASSERT_EQ(::kill(pid, sig), 0);
    while (::read(out[0], buf, sizeof buf) > 0) {
    }
    ::close(out[0]);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Every helper of the group ends as well.
    int helpers = 0;
    for (;;) {
      const pid_t helper = ::waitpid(-pid, &status, 0);
      if (helper < 0 && errno == EINTR) continue;
      if (helper < 0) break;
      ++helpers;
    }
    EXPECT_EQ(errno, ECHILD);
    EXPECT_GE(helpers, 1) << "the web engine started no helper";
  }
}

}  // namespace
