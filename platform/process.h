// Starting external programs: posix_spawn with stdin on /dev/null and stdout and
// stderr piped (or sent to /dev/null). A child never inherits this process's own
// standard input or output, which in `mcp` mode carry the protocol.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"

namespace platform {

struct ProcessSpec {
  // argv[0] is a program name looked up on the child's PATH, or a path when it
  // holds a "/".
  std::vector<std::string> argv;
  std::optional<std::filesystem::path> cwd;
  // Variables set (a value) or removed (nullopt) in the child only; the rest of the
  // child's environment is this process's, with PATH the tool PATH
  // (platform/tool_path.h) unless set or removed here.
  std::map<std::string, std::optional<std::string>> env;
  // The child's standard input: this descriptor (the caller keeps and closes it),
  // else /dev/null. Lets one child read another's output through a pipe.
  std::optional<int> stdin_fd;
  bool capture_output = true;  // false: stdout and stderr go to /dev/null
  bool discard_stderr = false;  // with capture_output: stderr goes to /dev/null, not a pipe
  // The child leads a session of its own: it has no terminal to take over, and its
  // process group holds everything it starts, so one kill(-pid) ends them all.
  bool new_session = false;
};

// How a child ended.
struct ExitStatus {
  int code = -1;    // exit code when it exited
  int signal = 0;   // the signal that ended it, 0 when it exited
  bool success() const { return signal == 0 && code == 0; }
};

struct ProcessOutput {
  ExitStatus status;
  std::string out;  // raw bytes of stdout
  std::string err;  // raw bytes of stderr
};

// A started child with its two pipe ends (-1 when not captured).
struct SpawnedChild {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Finds a program on the given PATH text (":"-separated); nothing when absent.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_value);

// The PATH the child will see: the one its ProcessSpec sets, else the tool PATH
// (which may wait for it to be known).
std::string child_path_value(const ProcessSpec& spec);

// Starts the child. The error text names the program when it cannot be found or
// started ("program not found" / the system's reason).
mq::Result<SpawnedChild> spawn_process(const ProcessSpec& spec);

// Waits for a child to end.
ExitStatus wait_process(pid_t pid);

// Runs to the end, reading both streams completely before waiting for the exit.
mq::Result<ProcessOutput> run_process(const ProcessSpec& spec);

// Starts a detached program with null stdio and does not wait (xdg-open and the like).
mq::Status spawn_detached(const ProcessSpec& spec);

// A text for an exit status: "exit code N" or "killed by signal N (NAME)".
std::string describe_exit(const ExitStatus& status);

}  // namespace platform
