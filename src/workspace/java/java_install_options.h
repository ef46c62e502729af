// Ways to install a JDK on this computer: which package managers it has, the
// install options for a Java major version, and a terminal window for the options
// that ask for a password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/result.h"
#include "src/workspace/java/java_discovery.h"

namespace mq {

// What this computer offers for installing software.
struct PackageManagers {
  std::optional<std::filesystem::path> brew;  // the Homebrew program
  std::optional<std::string_view> linux;      // "apt", "dnf", "pacman" or "zypper"
  bool winget = false;                        // `winget --version` ran and exited 0
  bool studio_java = false;                   // a scanned JDK came with Android Studio
  friend bool operator==(const PackageManagers&, const PackageManagers&) = default;
};

// Where detection looks; the default is this computer's.
struct PackageProbes {
  std::vector<std::filesystem::path> brew;  // the first regular file is Homebrew
  std::vector<std::pair<std::string_view, std::filesystem::path>> linux;  // manager, its program
  std::string winget = "winget";
  std::function<std::vector<JavaInstall>()> scan = scan_java_installs;
};

// Homebrew's three usual places, /usr/bin/apt-get, dnf, pacman and zypper, the
// `winget` of PATH and the cached Java scan.
PackageProbes default_package_probes();

// Never fails: what does not exist or does not start counts as absent. Blocks.
PackageManagers detect_package_managers(const PackageProbes& probes = default_package_probes());

// What choosing an option does.
struct RunProgram {
  std::string program;  // a path, or a name found on PATH
  std::vector<std::string> args;
  friend bool operator==(const RunProgram&, const RunProgram&) = default;
};
struct OpenTerminal {
  friend bool operator==(const OpenTerminal&, const OpenTerminal&) = default;
};
struct OpenPage {
  std::string url;
  friend bool operator==(const OpenPage&, const OpenPage&) = default;
};
using InstallAction = std::variant<RunProgram, OpenTerminal, OpenPage>;

// One way to install.
struct InstallOption {
  std::string label;
  std::string hint;
  std::string command;  // shown to the user; empty for a web page
  InstallAction action;
  friend bool operator==(const InstallOption&, const InstallOption&) = default;
};

// The options for Java `major` on the system named `os` ("windows", "macos",
// "linux"), in display order.
std::vector<InstallOption> java_install_options(std::string_view os, std::uint32_t major,
                                                const PackageManagers& managers);

// Opens a terminal window that runs the command in bash and stays open afterwards,
// trying in order Debian's `x-terminal-emulator`, the program $TERMINAL names, and
// the terminals of the common desktops (gnome-terminal, konsole, xfce4-terminal,
// xterm). Does not wait. When none starts, the error names each one tried.
Status open_terminal_with(const std::string& command);

// The same with what it reads given: $TERMINAL's value, the PATH terminals are
// looked up on, and how a found terminal is started (detached).
using TerminalStarter = std::function<Status(const std::vector<std::string>& argv)>;
Status open_terminal_in(const std::string& command, const std::optional<std::string>& terminal_env,
                        const std::string& path_value, const TerminalStarter& start);

}  // namespace mq
