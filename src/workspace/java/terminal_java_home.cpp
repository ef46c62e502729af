/*
 * Keeps a marked JAVA_HOME block in a shell's start-up file and asks a running shell which Java it
 * gets. java_home_block produces the text and block_lines finds it again for removal, replacement
 * and read-back, so the written and the recognized line formats must change together.
 * set_user_java_home takes out earlier blocks before adding the new one, so repeated calls do not
 * pile them up. An error from read_profile ends a rewrite before the profile is overwritten.
 * probe_shell_java does not look for the block: it judges by the shell's output.
 */
#include "src/workspace/java/terminal_java_home.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "src/core/environment.h"
#include "src/core/escape.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace {

namespace fs = std::filesystem;

// Blocks already on disk hold this exact text. If a prefix changed, configured_java_home would no
// longer find the value in them.
constexpr std::string_view kShellHomePrefix = "export JAVA_HOME=";
constexpr std::string_view kFishHomePrefix = "set -gx JAVA_HOME ";
// The JDK's bin folder goes first, so its java is found before any other on PATH.
constexpr std::string_view kShellPathLine = "export PATH=\"$JAVA_HOME/bin:$PATH\"";
constexpr std::string_view kFishPathLine = "set -gx PATH \"$JAVA_HOME/bin\" $PATH";

// The characters that keep a special meaning inside double quotes: in sh, bash
// and zsh a `$(…)` or backtick there would run a command in every new terminal.
constexpr std::string_view kShellEscaped = "\\$`\"";
// A backtick is an ordinary character to fish, so escaping it would leave a stray backslash in the
// path.
constexpr std::string_view kFishEscaped = "\\$\"";

// Puts one backslash before each character of `special`, so /opt/a$b becomes /opt/a\$b.
// read_block_value needs the same set to get the original back.
std::string escape_for(std::string_view text, std::string_view special) {
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The value of a block line written by java_home_block: a double-quoted text read
// back with its escapes undone; anything else with its outer quotes removed.
std::string read_block_value(std::string_view value, std::string_view special) {
  value = trim(value);
  // A quote that never closes drops out of the loop to the quote stripping below, so a damaged
  // "/opt/jdk still reads as /opt/jdk.
  if (starts_with(value, "\"")) {
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
      const char c = value[i];
      // A backslash is dropped only before a character of `special`: \$ reads as $, while \n stays
      // two characters.
      if (c == '\\' && i + 1 < value.size() && special.find(value[i + 1]) != std::string_view::npos) {
        out += value[++i];
      } else if (c == '"') {
        return out;
      } else {
        out += c;
      }
    }
  }
  while (starts_with(value, "\"")) value.remove_prefix(1);
  while (ends_with(value, "\"")) value.remove_suffix(1);
  return std::string(value);
}

// The home lines are matched by prefix because the path after it varies; the PATH lines are fixed
// and must match whole.
bool is_block_body_line(std::string_view trimmed) {
  return starts_with(trimmed, kShellHomePrefix) || starts_with(trimmed, kFishHomePrefix) ||
         trimmed == kShellPathLine || trimmed == kFishPathLine;
}

// Which lines belong to a marked block: from a start marker through the next end
// marker. A start marker that no end marker follows holds only the block's own two
// lines after it, so a damaged block never takes the rest of the profile with it.
std::vector<bool> block_lines(const std::vector<std::string_view>& lines) {
  std::vector<bool> inside(lines.size(), false);
  for (std::size_t i = 0; i < lines.size();) {
    if (trim(lines[i]) != kJavaHomeStartMarker) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < lines.size() && trim(lines[end]) != kJavaHomeEndMarker) ++end;
    // `end` equals lines.size() when no end marker was found; otherwise it is the marker's index,
    // and the marker belongs to the block too.
    if (end < lines.size()) {
      for (std::size_t k = i; k <= end; ++k) inside[k] = true;
      i = end + 1;
      continue;
    }
    inside[i++] = true;
    // With a start marker, a home line, a PATH line and then an alias, but no end marker, the
    // first three are marked and the alias is kept as the user's own.
    for (int body = 0; body < 2 && i < lines.size() && is_block_body_line(trim(lines[i])); ++body) inside[i++] = true;
  }
  return inside;
}

// The profile's text: empty when it does not exist; an error when it cannot be
// read or is not UTF-8 text (its content must not be lost by a rewrite).
Result<std::string> read_profile(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link with a missing target goes on to the read
  // instead of passing for an empty profile.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::string();
  MQ_ASSIGN_OR_RETURN(std::string text, read_file_or_error(path));
  if (!is_valid_utf8(text)) {
    return make_error(fmt::format("{} is not UTF-8 text, so it was left as it is", path_text(path)));
  }
  return text;
}

fs::path backup_path(const fs::path& profile) {
  std::string name = profile.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "profile";
  return profile.parent_path() / (name + ".framequill-backup");
}

}  // namespace

ShellProfile shell_profile_for(std::string_view shell, const fs::path& home) {
  // Only the last path component counts, so /usr/bin/zsh and zsh give the same profile. An empty
  // text, which user_shell_profile passes when SHELL is unset, ends at .profile.
  const std::string name = fs::path(std::string(shell)).filename().string();
  if (name == "bash") return {home / ".bashrc", false};
  if (name == "zsh") return {home / ".zshrc", false};
  if (name == "fish") return {home / ".config" / "fish" / "conf.d" / "marquelind-java.fish", true};
  return {home / ".profile", false};
}

std::optional<ShellProfile> user_shell_profile() {
  const auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return shell_profile_for(env_var("SHELL").value_or(""), *home);
}

// The home line must come before the PATH line, which expands $JAVA_HOME at the moment the shell
// reads it.
std::string java_home_block(bool fish, std::string_view home) {
  if (fish) {
    return fmt::format("{}\n{}\"{}\"\n{}\n{}\n", kJavaHomeStartMarker, kFishHomePrefix,
                       escape_for(home, kFishEscaped), kFishPathLine, kJavaHomeEndMarker);
  }
  return fmt::format("{}\n{}\"{}\"\n{}\n{}\n", kJavaHomeStartMarker, kShellHomePrefix,
                     escape_for(home, kShellEscaped), kShellPathLine, kJavaHomeEndMarker);
}

std::string remove_java_home_block(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  const std::vector<bool> inside = block_lines(lines);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!inside[i]) {
      kept.push_back(lines[i]);
      continue;
    }
    // Blank lines are trimmed only at a block's first line. set_user_java_home puts a blank line
    // there, and without this trimming each new set would leave one more behind.
    if (i == 0 || !inside[i - 1]) {
      while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
    }
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\n';
    out += kept[i];
  }
  // A non-empty result ends in a newline, which set_user_java_home relies on when it adds one more
  // to form the blank line.
  if (!out.empty()) out += '\n';
  return out;
}

Result<std::string> set_user_java_home(const ShellProfile& profile, std::string_view home) {
  // escape_for lets a line break through and the block is read line by line, so such a path could
  // not be read back. The check comes before any file is touched.
  if (home.find_first_of("\r\n") != std::string_view::npos) {
    return make_error(fmt::format("A Java folder whose path holds a line break cannot be written to {}",
                                  path_text(profile.path)));
  }
  MQ_ASSIGN_OR_RETURN(std::string text, read_profile(profile.path));
  if (!text.empty()) {
    const fs::path backup = backup_path(profile.path);
    std::error_code ec;
    // Only the first copy is kept: by the next call the profile already holds a block, and copying
    // it then would lose the earlier state. If the copy cannot be written, the call ends with the
    // profile unchanged.
    if (!fs::exists(fs::symlink_status(backup, ec))) {
      MQ_TRY(write_file_atomic(backup, text, fs::perms::owner_read | fs::perms::owner_write));
    }
  }
  std::error_code ec;
  // The folder may be missing, as fish's conf.d can be; one that already exists is not an error.
  fs::create_directories(profile.path.parent_path(), ec);
  if (ec) return make_error(fmt::format("Could not create {}: {}", path_text(profile.path.parent_path()),
                                        os_error_text(ec)));
  const std::string remaining = remove_java_home_block(text);
  const std::string block = java_home_block(profile.fish, home);
  // A profile with nothing but blank space left becomes just the block, without a leading blank
  // line.
  MQ_TRY(write_file_atomic(profile.path, trim(remaining).empty() ? block : remaining + "\n" + block));
  return fmt::format("Added to {} — open a new terminal window to use it", path_text(profile.path));
}

Result<std::string> unset_user_java_home(const ShellProfile& profile) {
  if (profile.fish) {
    std::error_code ec;
    fs::remove(profile.path, ec);
    return fmt::format("Removed {}", path_text(profile.path));
  }
  MQ_ASSIGN_OR_RETURN(std::string text, read_profile(profile.path));
  const std::string kept = remove_java_home_block(text);
  // An absent profile reads as empty text, which compares equal here, so removal does not create
  // the file.
  if (kept != text) MQ_TRY(write_file_atomic(profile.path, kept));
  return fmt::format("Removed from {} — new terminal windows are back to before", path_text(profile.path));
}

TerminalJavaSetup configured_java_home(const ShellProfile& profile) {
  TerminalJavaSetup setup;
  const auto text = read_profile(profile.path);
  if (!text) return setup;
  const std::vector<std::string_view> lines = split_lines(*text);
  const std::vector<bool> inside = block_lines(lines);
  bool first_block_done = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (inside[i]) {
      // Only the first block gives the value. first_block_done is set at the first line after it,
      // and the test of setup.value covers two blocks that touch.
      if (first_block_done || setup.value) continue;
      if (starts_with(line, kShellHomePrefix)) {
        setup.value = read_block_value(line.substr(kShellHomePrefix.size()), kShellEscaped);
      } else if (starts_with(line, kFishHomePrefix)) {
        setup.value = read_block_value(line.substr(kFishHomePrefix.size()), kFishEscaped);
      }
      continue;
    }
    if (i > 0 && inside[i - 1]) first_block_done = true;
    if (starts_with(line, "#") || line.find("JAVA_HOME") == std::string_view::npos) continue;
    if (line.find("export") != std::string_view::npos || line.find("set -gx") != std::string_view::npos ||
        line.find('=') != std::string_view::npos) {
      setup.other_lines.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  return setup;
}

std::vector<std::pair<std::string, std::string>> probe_shell_java(
    const ShellProfile& profile, const std::optional<fs::path>& gradle_folder) {
  // java prints its version to standard error, hence the redirect. The semicolon lets the rest run
  // when java is missing, while && keeps gradlew from running if the cd fails.
  std::string command = "echo \"JAVA_HOME=$JAVA_HOME\"; java -version 2>&1";
  if (gradle_folder) {
    command += fmt::format("; cd {} && ./gradlew --version 2>&1", shell_quote(gradle_folder->string()));
  }
  std::string shell = env_var("SHELL").value_or("");
  if (shell.empty()) shell = profile.fish ? "fish" : "/bin/zsh";
  // zsh reads .zshrc only in an interactive shell, so without -i a block written there would not
  // show in the answer.
  const auto ran = platform::run_process({.argv = {shell, "-l", "-i", "-c", command}});
  // The exit status is not consulted below: a missing java or a failed Gradle run still leaves
  // lines worth reading.
  if (!ran) return {{"Terminal", fmt::format("Could not start your shell: {}", ran.error())}};

  const std::string output = utf8_lossy(ran->out) + utf8_lossy(ran->err);
  // Each value comes from the first line that carries it; empty while none has.
  bool saw_home = false;
  std::string java_home;
  std::string java;
  std::string gradle;
  for (std::string_view raw : split_lines(output)) {
    const std::string_view line = trim(raw);
    // An empty JAVA_HOME is an answer too, so saw_home, not the text, records that the line was
    // seen. 10 is the length of "JAVA_HOME=".
    if (!saw_home && starts_with(line, "JAVA_HOME=")) {
      saw_home = true;
      java_home = line.substr(10);
    }
    // Start-up files may print text of their own, so lines are found by form, not position;
    // openjdk version "17" matches this one.
    if (java.empty() && line.find(" version \"") != std::string_view::npos) java = line;
    if (gradle.empty() &&
        (starts_with(line, "Launcher JVM:") || starts_with(line, "Daemon JVM:") || starts_with(line, "JVM:"))) {
      // Keeps what follows the first colon: "Launcher JVM: 17" gives "17".
      gradle = trim(line.substr(line.find(':') + 1));
    }
  }
  if (java_home == "%JAVA_HOME%") java_home.clear();
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"JAVA_HOME", java_home.empty() ? std::string("not set") : java_home},
      {"java", java.empty() ? std::string("not found on PATH") : java},
  };
  if (gradle_folder) {
    pairs.emplace_back("Gradle runs on",
                       gradle.empty() ? "Gradle did not report — see if it can download its distribution" : gradle);
  }
  return pairs;
}

std::string java_home_target_text(const ShellProfile& profile) { return path_text(profile.path); }

}  // namespace mq
