/*
 * Finds out which installers a computer has, turns that into a list of ways to get a JDK, and
 * opens a terminal for a command that asks for a password. detect_package_managers does the
 * probing and fills a PackageManagers; java_install_options works from that result, the system
 * name and the Java version, without touching disk or processes. An option carries its action as
 * data, so building the list runs nothing. open_terminal_in tries terminals in turn until one
 * starts, using the lookup path and starter that open_terminal_with supplies.
 */
#include "src/workspace/java/java_install_options.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>

#include "platform/process.h"
#include "src/core/environment.h"

namespace mq {

namespace {

constexpr std::string_view kVendorSite = "adoptium.net";
constexpr std::string_view kAndroidStudioDownload = "https://developer.android.com/studio";

// The error_code overload makes a path that cannot be examined give false instead of throwing.
// Links are followed, so a link to a regular file counts.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The command text stays empty because the action opens a page. os_word is the word the page's
// query takes, which is "mac" where java_install_options is given "macos".
InstallOption vendor_option(std::uint32_t major, std::string_view os_word) {
  return {fmt::format("Eclipse Temurin {} installer", major),
          fmt::format("Download and run the installer from {}, then scan again.", kVendorSite), "",
          OpenPage{fmt::format("https://{}/temurin/releases/?version={}&os={}", kVendorSite, major, os_word)}};
}

// Any name other than the first three falls through to zypper, so a manager added to the probes
// needs its own line here. "dnf" with 17 gives sudo dnf install -y java-17-openjdk-devel.
std::string linux_command(std::string_view manager, std::uint32_t major) {
  if (manager == "apt") return fmt::format("sudo apt-get install -y openjdk-{}-jdk", major);
  if (manager == "dnf") return fmt::format("sudo dnf install -y java-{}-openjdk-devel", major);
  if (manager == "pacman") return fmt::format("sudo pacman -S --noconfirm jdk{}-openjdk", major);
  return fmt::format("sudo zypper install -y java-{}-openjdk-devel", major);
}

}  // namespace

PackageProbes default_package_probes() {
  PackageProbes probes;
  probes.brew = {"/opt/homebrew/bin/brew", "/usr/local/bin/brew", "/home/linuxbrew/.linuxbrew/bin/brew"};
  probes.linux = {{"apt", "/usr/bin/apt-get"},
                  {"dnf", "/usr/bin/dnf"},
                  {"pacman", "/usr/bin/pacman"},
                  {"zypper", "/usr/bin/zypper"}};
  return probes;
}

PackageManagers detect_package_managers(const PackageProbes& probes) {
  PackageManagers found;
  for (const auto& brew : probes.brew) {
    if (is_plain_file(brew)) {
      found.brew = brew;
      break;
    }
  }
  // List order decides when several managers exist: with both apt-get and dnf present, the result
  // is "apt".
  for (const auto& [name, program] : probes.linux) {
    if (is_plain_file(program)) {
      // This copies a view, not the characters, so the name must refer to text that outlives the
      // probes, as the literals in default_package_probes do.
      found.linux = name;
      break;
    }
  }
  if (!probes.winget.empty()) {
    auto ran = platform::run_process({.argv = {probes.winget, "--version"}, .capture_output = false});
    // `ran` is tested first because a program that could not be started has no status to read.
    found.winget = ran && ran->status.success();
  }
  // Calling an empty std::function would throw, so without a scan studio_java keeps its false.
  if (probes.scan) {
    const auto installs = probes.scan();
    found.studio_java = std::any_of(installs.begin(), installs.end(), [](const JavaInstall& j) {
      return j.source == kJavaFromAndroidStudio;
    });
  }
  return found;
}

std::vector<InstallOption> java_install_options(std::string_view os, std::uint32_t major,
                                                const PackageManagers& managers) {
  std::vector<InstallOption> options;
  if (os == "windows") {
    if (managers.winget) {
      const std::string id = fmt::format("EclipseAdoptium.Temurin.{}.JDK", major);
      // The program is started with two more flags than the command text shows; they accept the
      // agreements up front.
      options.push_back({fmt::format("winget: Temurin {}", major), "Windows may ask to allow the installer.",
                         fmt::format("winget install --id {} -e", id),
                         RunProgram{"winget",
                                    {"install", "--id", id, "-e", "--accept-package-agreements",
                                     "--accept-source-agreements"}}});
    }
    options.push_back(vendor_option(major, "windows"));
  } else if (os == "macos") {
    if (managers.brew) {
      const std::string formula = fmt::format("openjdk@{}", major);
      // The action uses the path that detection found, so brew need not be on PATH, while the text
      // shown uses the bare name.
      options.push_back({fmt::format("Homebrew: {}", formula), "Installs in a few minutes, no password needed.",
                         "brew install " + formula, RunProgram{managers.brew->string(), {"install", formula}}});
    }
    options.push_back(vendor_option(major, "mac"));
  } else if (os == "linux") {
    if (managers.linux) {
      options.push_back({fmt::format("{}: OpenJDK {}", *managers.linux, major),
                         "Asks for your password, so it opens in a terminal.", linux_command(*managers.linux, major),
                         OpenTerminal{}});
    }
    options.push_back(vendor_option(major, "linux"));
  }
  // This stands outside the system branches, so an unknown `os` can still get this one option.
  if (!managers.studio_java) {
    options.push_back({"Android Studio", "Comes with its own Java — and the SDK and NDK Android builds need anyway.",
                       "", OpenPage{std::string(kAndroidStudioDownload)}});
  }
  return options;
}

Status open_terminal_in(const std::string& command, const std::optional<std::string>& terminal_env,
                        const std::string& path_value, const TerminalStarter& start) {
  // Each terminal with the option after which it runs a program with its arguments.
  std::vector<std::pair<std::string, std::string>> terminals = {{"x-terminal-emulator", "-e"}};
  // An unset or empty $TERMINAL adds no entry, which also keeps a blank name out of the error
  // text.
  if (terminal_env && !terminal_env->empty()) terminals.emplace_back(*terminal_env, "-e");
  for (const char* name : {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
    terminals.emplace_back(name, std::string_view(name) == "gnome-terminal" ? "--"
                                 : std::string_view(name) == "xfce4-terminal" ? "-x"
                                                                                : "-e");
  }
  std::vector<std::string> not_found;
  std::vector<std::string> failed;
  for (const auto& [name, run_option] : terminals) {
    const std::optional<std::filesystem::path> program = platform::find_program(name, path_value);
    if (!program) {
      not_found.push_back(name);
      continue;
    }
    // The shell started last keeps the window open once the command has ended, so
    // the user can read what it printed.
    const Status started = start({program->string(), run_option, "bash", "-c", command + "; exec bash"});
    if (started) return {};
    failed.push_back(fmt::format("{} did not start ({})", name, started.error()));
  }
  std::string reason;
  if (!not_found.empty()) reason = fmt::format("found none of {}", fmt::join(not_found, ", "));
  // Both lists can be filled: if only xterm is found and it fails, the reason names the missing
  // terminals first, then "; " and xterm's own error.
  if (!failed.empty()) reason += (reason.empty() ? "" : "; ") + fmt::format("{}", fmt::join(failed, "; "));
  return make_error(fmt::format("Could not open a terminal: {}. Copy the command and run it in a terminal.", reason));
}

Status open_terminal_with(const std::string& command) {
  return open_terminal_in(command, env_var("TERMINAL"), platform::child_path_value({}),
                          [](const std::vector<std::string>& argv) { return platform::spawn_detached({.argv = argv}); });
}

}  // namespace mq
