/*
 * Starts child processes with posix_spawn and collects what they print and how they end.
 * spawn_process is the common core: it resolves the program, prepares the descriptors and
 * environment, and hands back the pid with the read ends of its pipes. run_process drains those
 * pipes and then reaps the child, while spawn_detached gives up the output and leaves the reaping
 * to a thread. Whoever calls spawn_process directly takes over both duties: closing the
 * descriptors and calling wait_process once.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/tool_path.h"
#include "src/core/text.h"

extern char** environ;

namespace platform {

namespace {

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  // A folder can carry the execute bit too, so access alone would accept one; the regular-file
  // test rules it out.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The child's environment: ours with the tool PATH and the requested changes
// applied.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    // emplace keeps the first of two entries with the same name.
    vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  if (!spec.env.contains("PATH")) {
    std::string path = tool_path();
    // An empty tool path still replaces an inherited PATH, but it adds no PATH where there was
    // none.
    if (!path.empty() || vars.contains("PATH")) vars["PATH"] = std::move(path);
  }
  for (const auto& [name, value] : spec.env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of other programs we start; the copies dup2 makes at 1
    // and 2 lose the flag, so the child keeps those.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close_both() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_value) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  for (std::string_view dir : mq::split(path_value, ':')) {
    if (dir.empty()) continue;  // an empty entry would mean the current folder
    const auto candidate = std::filesystem::path(std::string(dir)) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string child_path_value(const ProcessSpec& spec) {
  // A PATH marked for removal counts as empty, so a bare name is then not found and only a name
  // with a slash works.
  if (auto it = spec.env.find("PATH"); it != spec.env.end()) return it->second.value_or("");
  return tool_path();
}

mq::Result<SpawnedChild> spawn_process(const ProcessSpec& spec) {
  if (spec.argv.empty()) return mq::make_error("no program given");
  const auto program = find_program(spec.argv[0], child_path_value(spec));
  if (!program) return mq::make_error(fmt::format("{}: program not found", spec.argv[0]));

  Pipe out, err;
  const bool pipe_err = spec.capture_output && !spec.discard_stderr;
  if (spec.capture_output && (!out.open() || (pipe_err && !err.open()))) {
    // Saved first, because the closes below may overwrite errno.
    const int e = errno;
    out.close_both();
    err.close_both();
    return mq::make_error(std::strerror(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.stdin_fd) {
    posix_spawn_file_actions_adddup2(&actions, *spec.stdin_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (spec.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    if (pipe_err) {
      posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling even where we ignore SIGPIPE.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask is inherited through exec, so an empty one keeps signals blocked in the
  // calling thread from staying blocked in the child.
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's environment may carry a password: our copy goes at once.
  for (auto& e : env) std::fill(e.begin(), e.end(), '\0');
  // The child holds its own copies. While ours stayed open, a reader would never see end of file.
  if (out.write >= 0) ::close(out.write);
  if (err.write >= 0) ::close(err.write);
  if (rc != 0) {
    if (out.read >= 0) ::close(out.read);
    if (err.read >= 0) ::close(err.read);
    // posix_spawn returns its error number instead of setting errno.
    return mq::make_error(fmt::format("{}: {}", spec.argv[0], std::strerror(rc)));
  }
  return SpawnedChild{pid, out.read, err.read};
}

ExitStatus wait_process(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A pid that cannot be waited for yields the defaults, code -1 and signal 0, which success()
    // counts as a failure.
    if (errno != EINTR) return ExitStatus{};
  }
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

mq::Result<ProcessOutput> run_process(const ProcessSpec& spec) {
  MQ_ASSIGN_OR_RETURN(auto child, spawn_process(spec));
  ProcessOutput result;
  // poll skips negative descriptors, so a stream that is not captured or has been closed needs no
  // special case.
  pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (child.out_fd >= 0) + (child.err_fd >= 0);
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Any event leads to a read, a hang-up included: leftover bytes come first, then 0 closes
      // the stream. Serving both streams in one loop keeps the child from blocking on a full pipe
      // that nobody empties.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  result.status = wait_process(child.pid);
  return result;
}

mq::Status spawn_detached(const ProcessSpec& spec) {
  ProcessSpec s = spec;
  // With no pipes there are no descriptors to close here, and the child cannot stall on unread
  // output.
  s.capture_output = false;
  MQ_ASSIGN_OR_RETURN(auto child, spawn_process(s));
  // Reap it in the background so that no zombie stays behind.
  const pid_t pid = child.pid;
  std::thread([pid] { wait_process(pid); }).detach();
  return {};
}

std::string describe_exit(const ExitStatus& status) {
  if (status.signal != 0) {
    // The abbreviation comes without its prefix, so signal 9 reads "killed by signal 9 (SIGKILL)";
    // an unknown number gives null.
    const char* name = sigabbrev_np(status.signal);
    return fmt::format("killed by signal {} (SIG{})", status.signal, name ? name : "?");
  }
  return fmt::format("exit code {}", status.code);
}

}  // namespace platform
