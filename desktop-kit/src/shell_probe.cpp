#include "desktop-kit/src/shell_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/process.h"
#include "src/core/environment.h"
#include "src/core/unique_fd.h"

namespace kit {

namespace {

constexpr std::string_view kPathMarker = "__DESKTOP_KIT_PATH__";

// Without a process descriptor to wait on, the shell's end is looked for this often.
constexpr int kExitCheckMs = 10;

// Whether the child ended with code 0, once it has ended; nothing while it runs.
std::optional<bool> try_reap(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return false;  // no longer ours to wait for: its result is unknown
  }
}

}  // namespace

std::string path_probe_command() { return "printf '" + std::string(kPathMarker) + "%s' \"$PATH\""; }

std::optional<std::string> path_from_probe_output(std::string_view output) {
  // The probe's printf is the last thing the command does, so anything a profile
  // printed comes before the last marker.
  const auto at = output.rfind(kPathMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = output.substr(at + kPathMarker.size());
  // The value has no line break of its own; one here is what a shell printed later.
  value = value.substr(0, value.find_first_of("\r\n"));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> run_login_shell(const std::string& shell, std::string_view command,
                                           std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  if (shell.empty()) return std::nullopt;
  // The shell leads a session of its own: an interactive shell would otherwise take
  // over the terminal this program was started from, and one kill of its process
  // group ends everything it started.
  platform::ProcessSpec spec{{shell, "-l", "-i", "-c", std::string(command)}};
  spec.discard_stderr = true;
  spec.new_session = true;
  auto child = platform::spawn_process(spec);
  if (!child) return std::nullopt;
  const mq::UniqueFd out(child->out_fd);
  const pid_t pid = child->pid;
  // A descriptor that becomes readable when the shell ends (glibc 2.36's wrapper
  // lacks C linkage in C++, hence the system call).
  const mq::UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const auto deadline = Clock::now() + timeout;
  std::string output;
  std::optional<bool> exited_ok;
  bool output_done = false;
  char buffer[8192];
  auto read_available = [&](bool until_empty) {
    for (;;) {
      const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        if (until_empty) continue;
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) output_done = true;
      return;
    }
  };

  while (!exited_ok || !output_done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2];
    nfds_t count = 0;
    if (!output_done) fds[count++] = {out.get(), POLLIN, 0};
    if (!exited_ok && exit_fd.get() >= 0) fds[count++] = {exit_fd.get(), POLLIN, 0};
    int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
    if (!exited_ok && exit_fd.get() < 0) wait_ms = std::min(wait_ms, kExitCheckMs);
    if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) break;
    if (!output_done && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_available(false);
    if (!exited_ok) exited_ok = try_reap(pid);
    if (exited_ok && !output_done) {
      // The shell has ended but something it left running still holds the pipe:
      // what the shell printed is all there already.
      ::fcntl(out.get(), F_SETFL, O_NONBLOCK);
      read_available(true);
      output_done = true;
    }
  }

  if (!exited_ok) {
    ::kill(-pid, SIGKILL);
    platform::wait_process(pid);
    return std::nullopt;
  }
  if (!*exited_ok) return std::nullopt;
  return output;
}

std::optional<std::string> login_shell_path_with(const std::string& shell, std::chrono::milliseconds timeout) {
  auto output = run_login_shell(shell, path_probe_command(), timeout);
  if (!output) return std::nullopt;
  return path_from_probe_output(*output);
}

std::optional<std::string> login_shell_path() {
  const std::optional<std::string> shell = mq::env_var("SHELL");
  if (!shell || shell->empty()) return std::nullopt;
  return login_shell_path_with(*shell, kLoginShellTimeout);
}

}  // namespace kit
