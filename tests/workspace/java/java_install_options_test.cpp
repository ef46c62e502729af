/*
 * Checks which ways of installing Java are offered, what each one runs, and how a Linux command
 * reaches a terminal. Detection turns file and program probes into a PackageManagers value, and
 * java_install_options turns that value plus the system name into an ordered list of options. An
 * option pairs the command shown to the user with the action carried out, and the two may differ.
 * The terminal tests cover the last step, first with a real detached process and then with a
 * launcher passed in as a callback.
 */
#include "src/workspace/java/java_install_options.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::make_executable;
using test::ScopedEnv;
using test::TempDir;

// Reduces options to their labels, so one comparison covers both which options appear and their
// order.
std::vector<std::string> option_labels(const std::vector<InstallOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.label);
  return out;
}

// A package manager counts just on its own system: apt is ignored on macOS and winget on an
// unknown system. Android Studio is dropped from the Linux list once its Java is present.
TEST(JavaInstallOptions, ListPerSystemAndManager) {
  using L = std::vector<std::string>;
  PackageManagers none;
  PackageManagers winget{.winget = true};
  PackageManagers brew{.brew = std::filesystem::path("/opt/homebrew/bin/brew")};
  PackageManagers apt{.linux = "apt"};
  PackageManagers apt_with_studio{.linux = "apt", .studio_java = true};
  struct Case {
    std::string_view os;
    // Held by reference, so the managers must be named objects that outlive the table.
    const PackageManagers& managers;
    L labels;
  };
  for (const Case& c : {
           Case{"windows", winget, {"winget: Temurin 21", "Eclipse Temurin 21 installer", "Android Studio"}},
           Case{"windows", none, {"Eclipse Temurin 21 installer", "Android Studio"}},
           Case{"macos", brew, {"Homebrew: openjdk@21", "Eclipse Temurin 21 installer", "Android Studio"}},
           Case{"macos", apt, {"Eclipse Temurin 21 installer", "Android Studio"}},
           Case{"linux", apt, {"apt: OpenJDK 21", "Eclipse Temurin 21 installer", "Android Studio"}},
           Case{"linux", apt_with_studio, {"apt: OpenJDK 21", "Eclipse Temurin 21 installer"}},
           Case{"plan9", winget, {"Android Studio"}},
       }) {
    EXPECT_EQ(option_labels(java_install_options(c.os, 21, c.managers)), c.labels) << c.os;
  }
}

TEST(JavaInstallOptions, CommandsAndActions) {
  const auto win = java_install_options("windows", 21, {.winget = true});
  // The shown command leaves out the two agreement flags that the action below passes to winget.
  EXPECT_EQ(win[0].command, "winget install --id EclipseAdoptium.Temurin.21.JDK -e");
  EXPECT_EQ(win[0].action, InstallAction(RunProgram{"winget",
                                                     {"install", "--id", "EclipseAdoptium.Temurin.21.JDK", "-e",
                                                      "--accept-package-agreements", "--accept-source-agreements"}}));
  EXPECT_EQ(win[1].action, InstallAction(OpenPage{"https://adoptium.net/temurin/releases/?version=21&os=windows"}));
  // An option that opens a page has no command to show.
  EXPECT_EQ(win[1].command, "");

  const auto mac = java_install_options("macos", 17, {.brew = std::filesystem::path("/usr/local/bin/brew")});
  // The text shows plain "brew", while the action runs the detected path, so it does not depend on
  // PATH.
  EXPECT_EQ(mac[0].command, "brew install openjdk@17");
  EXPECT_EQ(mac[0].action, InstallAction(RunProgram{"/usr/local/bin/brew", {"install", "openjdk@17"}}));
  EXPECT_EQ(mac[1].action, InstallAction(OpenPage{"https://adoptium.net/temurin/releases/?version=17&os=mac"}));

  struct Case {
    std::string_view manager;
    std::string command;
  };
  for (const Case& c : {Case{"apt", "sudo apt-get install -y openjdk-17-jdk"},
                        Case{"dnf", "sudo dnf install -y java-17-openjdk-devel"},
                        Case{"pacman", "sudo pacman -S --noconfirm jdk17-openjdk"},
                        Case{"zypper", "sudo zypper install -y java-17-openjdk-devel"}}) {
    const auto linux = java_install_options("linux", 17, {.linux = c.manager});
    EXPECT_EQ(linux[0].command, c.command);
    EXPECT_EQ(linux[0].hint, "Asks for your password, so it opens in a terminal.");
    // The action carries no command of its own; the text to run is in the option's command field.
    EXPECT_EQ(linux[0].action, InstallAction(OpenTerminal{}));
  }
}

TEST(DetectPackageManagers, FirstRegularFileAndWingetExitCode) {
  TempDir dir;
  std::filesystem::create_directories(dir / "brew-folder");
  // Neither brew nor dnf is made executable, so being a regular file is enough to be detected.
  const auto brew = dir.write("second/brew", "");
  const auto dnf = dir.write("dnf", "");
  make_executable(dir.write("winget-ok", "#!/bin/sh\nexit 0\n"));
  make_executable(dir.write("winget-bad", "#!/bin/sh\nexit 3\n"));
  PackageProbes probes;
  // The first path does not exist and the second is a folder, so the third one is taken.
  probes.brew = {dir / "missing", dir / "brew-folder", brew};
  // The apt and pacman files are absent, which leaves "dnf" as the manager's name.
  probes.linux = {{"apt", dir / "apt-get"}, {"dnf", dnf}, {"pacman", dir / "pacman"}};
  probes.winget = (dir / "winget-ok").string();
  // The source of the scanned install decides studio_java, not its version: the same Java 21
  // marked as plainly installed gives false further down.
  probes.scan = [] { return std::vector<JavaInstall>{{"/x", "21.0.5", kJavaFromAndroidStudio, 21}}; };
  EXPECT_EQ(detect_package_managers(probes), (PackageManagers{brew, "dnf", true, true}));

  // This winget starts but exits with 3, and a non-zero exit counts as not available.
  probes.winget = (dir / "winget-bad").string();
  probes.scan = [] { return std::vector<JavaInstall>{{"/x", "21.0.5", kJavaFromInstalled, 21}}; };
  probes.linux.clear();
  EXPECT_EQ(detect_package_managers(probes), (PackageManagers{brew, std::nullopt, false, false}));

  // A program that cannot be started must give false as well, rather than an error.
  probes.winget = (dir / "no-such-winget").string();
  EXPECT_FALSE(detect_package_managers(probes).winget);
}

TEST(OpenTerminalWith, StartsTheTerminalWithAShellThatStaysOpen) {
  TempDir dir;
  const auto log = dir / "argv";
  make_executable(dir.write("bin/x-terminal-emulator",
                            fmt::format("#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > '{}.part'\n"
                                        "mv '{}.part' '{}'\n",
                                        log.string(), log.string(), log.string())));
  {
    // The system folders stay on PATH because the script calls mv. The block ends the override
    // before the next one is set.
    ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    ASSERT_TRUE(open_terminal_with("sudo apt-get install -y openjdk-21-jdk"));
  }
  // The terminal runs detached: wait for its record without sleeping a fixed time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // The trailing "exec bash" replaces the finished command with an interactive shell, so the
  // window stays open and its output can be read.
  EXPECT_EQ(test::slurp(log), "-e\nbash\n-c\nsudo apt-get install -y openjdk-21-jdk; exec bash\n");

  // PATH now names a folder that does not exist, so no terminal can be found and the error must
  // name the first candidate.
  ScopedEnv empty_path("PATH", (dir / "none").string());
  const auto missing = open_terminal_with("true");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("x-terminal-emulator"), std::string::npos);
}

// Which terminal is opened, and with which option, from the programs on PATH and
// $TERMINAL; the first that starts wins, and without one the error lists them.
TEST(OpenTerminalIn, TriesTheTerminalsInOrder) {
  // An unset $TERMINAL and an empty one both add no candidate. When set to foot it comes second,
  // right after x-terminal-emulator, and is also named in the error.
  struct Case {
    std::string name;
    std::vector<std::string> on_path;
    std::optional<std::string> terminal_env;
    std::vector<std::string> refusing;  // found, but do not start
    std::vector<std::string> started;   // the argv before "bash": program, option
    std::string error;
  };
  const std::string tail = "Copy the command and run it in a terminal.";
  const std::vector<Case> cases = {
      {"debian's choice first", {"x-terminal-emulator", "xterm"}, "foot", {}, {"x-terminal-emulator", "-e"}, ""},
      {"then $TERMINAL", {"foot", "gnome-terminal"}, "foot", {}, {"foot", "-e"}, ""},
      {"gnome runs after --", {"gnome-terminal", "konsole"}, std::nullopt, {}, {"gnome-terminal", "--"}, ""},
      {"konsole", {"konsole", "xterm"}, "", {}, {"konsole", "-e"}, ""},
      {"xfce runs after -x", {"xfce4-terminal", "xterm"}, std::nullopt, {}, {"xfce4-terminal", "-x"}, ""},
      {"xterm last", {"xterm"}, std::nullopt, {}, {"xterm", "-e"}, ""},
      {"one that does not start is passed over", {"konsole", "xterm"}, std::nullopt, {"konsole"}, {"xterm", "-e"}, ""},
      {"none", {}, "foot", {}, {},
       "Could not open a terminal: found none of x-terminal-emulator, foot, gnome-terminal, konsole, "
       "xfce4-terminal, xterm. " + tail},
      {"none starts", {"xterm"}, std::nullopt, {"xterm"}, {},
       "Could not open a terminal: found none of x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal; "
       "xterm did not start (no display). " + tail},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // These scripts do nothing, since the callback below takes the place of starting them; they
    // just have to be found.
    for (const std::string& program : c.on_path) make_executable(dir.write("bin/" + program, "#!/bin/sh\n"));
    std::vector<std::vector<std::string>> runs;
    const Status opened = open_terminal_in(
        "sudo apt-get install -y openjdk-21-jdk", c.terminal_env, (dir / "bin").string(),
        [&](const std::vector<std::string>& argv) -> Status {
          // Recorded before the refusal is decided, so failed attempts are counted in runs too.
          runs.push_back(argv);
          const std::string name = std::filesystem::path(argv[0]).filename().string();
          if (std::find(c.refusing.begin(), c.refusing.end(), name) != c.refusing.end()) {
            return make_error("no display");
          }
          return {};
        });
    if (c.started.empty()) {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(opened) << c.name << ": " << opened.error();
    ASSERT_FALSE(runs.empty()) << c.name;
    EXPECT_EQ(runs.back(), (std::vector<std::string>{(dir / "bin" / c.started[0]).string(), c.started[1], "bash",
                                                     "-c", "sudo apt-get install -y openjdk-21-jdk; exec bash"}))
        << c.name;
    // One success plus the refusals: with konsole refusing and xterm starting, runs holds two
    // entries. A larger count would mean that the search went on after a terminal had started.
    EXPECT_EQ(runs.size(), 1 + c.refusing.size()) << c.name;
  }
}

}  // namespace
}  // namespace mq
