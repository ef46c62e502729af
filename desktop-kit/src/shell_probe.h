// What the user's login shell knows: a program started from the desktop gets a
// short environment, while the user's tools are set up by the shell's profile.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

// How long a login shell may take before it counts as broken: a profile that
// hangs must not hold up the program's start.
inline constexpr std::chrono::milliseconds kLoginShellTimeout{5000};

// The command that prints the shell's PATH behind a marker.
std::string path_probe_command();

// The PATH cut out of what the probe printed, whatever the profile printed
// around it; nothing when the marker is missing or the value is empty.
std::optional<std::string> path_from_probe_output(std::string_view output);

// Runs `command` in `shell` as an interactive login shell ("-l", "-i", "-c"), in a
// session of its own with no terminal, stdin and stderr on /dev/null. Its
// standard output when it exited with code 0 within `timeout`; else nothing (a
// shell still running then is killed with everything it started).
std::optional<std::string> run_login_shell(const std::string& shell, std::string_view command,
                                           std::chrono::milliseconds timeout);

// The PATH that the login shell named by SHELL reports; nothing when SHELL is
// unset or empty, or the shell fails or takes too long. Never fails otherwise.
std::optional<std::string> login_shell_path();

// The same probe with a given shell and time limit.
std::optional<std::string> login_shell_path_with(const std::string& shell, std::chrono::milliseconds timeout);

}  // namespace kit
