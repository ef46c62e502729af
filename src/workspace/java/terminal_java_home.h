// JAVA_HOME for new terminal windows: a marked block at the end of the user's shell
// start-up file, written, removed and read back, and a freshly started login shell
// asked which Java it gets. The program's own builds never depend on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

namespace mq {

// The block's first and last lines.
inline constexpr std::string_view kJavaHomeStartMarker = "# >>> Framequill JAVA_HOME >>>";
inline constexpr std::string_view kJavaHomeEndMarker = "# <<< Framequill JAVA_HOME <<<";

// The start-up file new terminals read. A fish profile is a file of its own that
// holds nothing but the block (removing the set-up deletes it).
struct ShellProfile {
  std::filesystem::path path;
  bool fish = false;
  friend bool operator==(const ShellProfile&, const ShellProfile&) = default;
};

// The profile for a login shell (the SHELL value) and home folder: ~/.bashrc for
// bash, ~/.zshrc for zsh, ~/.config/fish/conf.d/marquelind-java.fish for fish,
// ~/.profile for any other shell.
ShellProfile shell_profile_for(std::string_view shell, const std::filesystem::path& home);

// The profile of this user (SHELL and HOME); nothing without a home folder.
std::optional<ShellProfile> user_shell_profile();

// What the profile sets up now.
struct TerminalJavaSetup {
  std::vector<std::uint32_t> other_lines;  // 1-based lines outside the block that set JAVA_HOME
  std::optional<std::string> value;        // the block's JAVA_HOME; nothing when there is no block
  friend bool operator==(const TerminalJavaSetup&, const TerminalJavaSetup&) = default;
};

// The four lines of the block for `home`, the home text escaped for the shell.
std::string java_home_block(bool fish, std::string_view home);

// The text without the marked block(s) and the blank lines just before each.
std::string remove_java_home_block(std::string_view text);

// Writes the block at the end of the profile (replacing an earlier one), keeping a
// one-time copy of the profile as it was first; the success text or the error.
Result<std::string> set_user_java_home(const ShellProfile& profile, std::string_view home);

// Removes the block (deletes a fish profile); the success text or the error.
Result<std::string> unset_user_java_home(const ShellProfile& profile);

// What the profile sets up; a profile that cannot be read reads as nothing.
TerminalJavaSetup configured_java_home(const ShellProfile& profile);

// Starts the login shell and asks it for JAVA_HOME, `java -version` and, with a
// Gradle project folder, the Java Gradle runs on: (label, value) pairs. Blocks.
std::vector<std::pair<std::string, std::string>> probe_shell_java(
    const ShellProfile& profile, const std::optional<std::filesystem::path>& gradle_folder);

// Where the set-up goes, as shown to the user: the profile's path.
std::string java_home_target_text(const ShellProfile& profile);

}  // namespace mq
