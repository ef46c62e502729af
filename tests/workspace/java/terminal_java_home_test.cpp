/*
 * Checks how JAVA_HOME is written to a shell profile, read back and taken out again, and what a
 * real shell then sees. The shell's path selects a profile file and its syntax, and
 * java_home_block renders a block between two marker lines. Those markers let a later call replace
 * or remove the block without touching the user's own lines. The last test starts a login shell
 * with HOME and SHELL redirected to a temporary folder, so the real profile is not involved.
 */
#include "src/workspace/java/terminal_java_home.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "platform/process.h"
#include "src/core/text.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::make_executable;
using test::ScopedEnv;
using test::slurp;
using test::TempDir;

// Exact bytes of the block for one home. The marker lines are what removal searches for, so a
// change to them would leave blocks in existing profiles unrecognised.
const std::string kBlock17 =
    "# >>> Framequill JAVA_HOME >>>\n"
    "export JAVA_HOME=\"/usr/lib/jvm/java-17\"\n"
    "export PATH=\"$JAVA_HOME/bin:$PATH\"\n"
    "# <<< Framequill JAVA_HOME <<<\n";

// The boolean selects fish syntax. An empty shell path falls back to .profile.
TEST(ShellProfileFor, ByShell) {
  const std::filesystem::path home = "/home/u";
  EXPECT_EQ(shell_profile_for("/bin/bash", home), (ShellProfile{home / ".bashrc", false}));
  EXPECT_EQ(shell_profile_for("/usr/bin/zsh", home), (ShellProfile{home / ".zshrc", false}));
  EXPECT_EQ(shell_profile_for("/usr/bin/fish", home),
            (ShellProfile{home / ".config/fish/conf.d/marquelind-java.fish", true}));
  EXPECT_EQ(shell_profile_for("", home), (ShellProfile{home / ".profile", false}));
}

TEST(JavaHomeBlock, PlainAndEscapedHomes) {
  EXPECT_EQ(java_home_block(false, "/usr/lib/jvm/java-17"), kBlock17);
  EXPECT_EQ(java_home_block(true, "/opt/jdk"),
            "# >>> Framequill JAVA_HOME >>>\nset -gx JAVA_HOME \"/opt/jdk\"\n"
            "set -gx PATH \"$JAVA_HOME/bin\" $PATH\n# <<< Framequill JAVA_HOME <<<\n");
  // Inside double quotes a POSIX shell gives meaning to the quote, dollar, backtick and backslash,
  // so those four are escaped. Fish does not treat the backtick as special, so it stays bare
  // there. Index 1 is the line after the start marker.
  EXPECT_EQ(split_lines(java_home_block(false, "/a\"b$c`d\\e"))[1], "export JAVA_HOME=\"/a\\\"b\\$c\\`d\\\\e\"");
  EXPECT_EQ(split_lines(java_home_block(true, "/a\"b$c`d\\e"))[1], "set -gx JAVA_HOME \"/a\\\"b\\$c`d\\\\e\"");
}

TEST(RemoveJavaHomeBlock, Table) {
  struct Case {
    std::string text;
    std::string out;
  };
  // Blank lines directly before a block go with it, and repeated blocks all go. The remaining text
  // is written with plain line feeds and a final newline, so "a\r\n" becomes "a\n" and "a\nb"
  // gains its newline.
  for (const Case& c : {
           Case{"alias ll='ls -l'\n\n\n" + kBlock17 + "PS1='$ '\n", "alias ll='ls -l'\nPS1='$ '\n"},
           Case{kBlock17, ""},
           Case{"a\r\n" + kBlock17 + "\n" + kBlock17, "a\n"},
           Case{"a\nb", "a\nb\n"},
           // A start marker without its end: only the block's own lines go.
           Case{"a\n\n# >>> Framequill JAVA_HOME >>>\nexport JAVA_HOME=\"/x\"\nexport PATH=\"$JAVA_HOME/bin:$PATH\"\n"
                "alias g=git\nexport EDITOR=vi\n",
                "a\nalias g=git\nexport EDITOR=vi\n"},
           Case{"# >>> Framequill JAVA_HOME >>>\nalias g=git\n", "alias g=git\n"},
       }) {
    EXPECT_EQ(remove_java_home_block(c.text), c.out) << c.text;
  }
}

class ProfileTest : public ::testing::Test {
 protected:
  ShellProfile profile() const { return {dir_ / ".bashrc", false}; }
  std::string text() const { return slurp(dir_ / ".bashrc"); }
  TempDir dir_;
};

TEST_F(ProfileTest, OneBlockAfterABlankLineAndABackupOfTheFirstState) {
  dir_.write(".bashrc", "alias ll='ls -l'\n");
  const auto added = set_user_java_home(profile(), "/usr/lib/jvm/java-17");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, fmt::format("Added to {} — open a new terminal window to use it", (dir_ / ".bashrc").string()));
  EXPECT_EQ(text(), "alias ll='ls -l'\n\n" + kBlock17);
  // Setting again replaces the block instead of adding a second one. The backup must still hold
  // the text from before the first call, so later calls may not overwrite it.
  ASSERT_TRUE(set_user_java_home(profile(), "/usr/lib/jvm/java-21"));
  ASSERT_TRUE(set_user_java_home(profile(), "/usr/lib/jvm/java-17"));
  EXPECT_EQ(text(), "alias ll='ls -l'\n\n" + kBlock17);
  EXPECT_EQ(slurp(dir_ / ".bashrc.framequill-backup"), "alias ll='ls -l'\n");
  EXPECT_EQ(configured_java_home(profile()), (TerminalJavaSetup{{}, "/usr/lib/jvm/java-17"}));

  const auto removed = unset_user_java_home(profile());
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, fmt::format("Removed from {} — new terminal windows are back to before",
                                  (dir_ / ".bashrc").string()));
  // The blank line placed before the block is removed too, which brings the file back to its first
  // content.
  EXPECT_EQ(text(), "alias ll='ls -l'\n");
  EXPECT_EQ(configured_java_home(profile()), TerminalJavaSetup{});
}

// A missing profile is created together with its folders. With nothing to preserve there is no
// backup, and removing the block deletes the file rather than leaving it empty.
TEST_F(ProfileTest, NewProfileHasTheBlockAloneAndNoBackup) {
  const ShellProfile fish{dir_ / ".config/fish/conf.d/marquelind-java.fish", true};
  ASSERT_TRUE(set_user_java_home(fish, "/opt/jdk"));
  EXPECT_EQ(slurp(fish.path), java_home_block(true, "/opt/jdk"));
  EXPECT_FALSE(std::filesystem::exists(fish.path.string() + ".framequill-backup"));
  EXPECT_EQ(configured_java_home(fish).value, "/opt/jdk");
  ASSERT_TRUE(unset_user_java_home(fish));
  EXPECT_FALSE(std::filesystem::exists(fish.path));
}

TEST_F(ProfileTest, OtherLinesThatSetJavaHome) {
  dir_.write(".bashrc", "# export JAVA_HOME=/old\nalias x=y\nexport JAVA_HOME=/opt/own\necho $JAVA_HOME\n\n" +
                            kBlock17);
  EXPECT_EQ(configured_java_home(profile()), (TerminalJavaSetup{{3}, "/usr/lib/jvm/java-17"}));
}

TEST_F(ProfileTest, NonUtf8ProfileIsRefusedAndUntouched) {
  // The byte E9 starts a three-byte sequence in UTF-8, so the newline after it makes the text
  // invalid. Both set and unset must refuse, and the file keeps its exact bytes.
  const std::string latin1 = "export NAME=Jos\xe9\n";
  dir_.write(".bashrc", latin1);
  const auto added = set_user_java_home(profile(), "/opt/jdk");
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().find("is not UTF-8 text"), std::string::npos) << added.error();
  EXPECT_FALSE(unset_user_java_home(profile()));
  EXPECT_EQ(text(), latin1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".bashrc.framequill-backup"));
  EXPECT_EQ(configured_java_home(profile()), TerminalJavaSetup{});
}

TEST_F(ProfileTest, HostileHomeIsOnlyEverAValueWhenBashReadsTheBlock) {
  const std::string marker = (dir_ / "pwned").string();
  // Holds a quote, both forms of command substitution and an escaped dollar. If bash expanded one
  // of the substitutions while reading the block, the marker file would exist.
  const std::string home = fmt::format("/opt/a\"b $(touch {0}) `touch {0}` \\$HOME", marker);
  ASSERT_TRUE(set_user_java_home(profile(), home));
  // Reading the setup back undoes the escaping, so the original home is returned.
  EXPECT_EQ(configured_java_home(profile()).value, home);

  const auto ran = platform::run_process(
      {.argv = {"bash", "-c", fmt::format(". '{}'; printf %s \"$JAVA_HOME\"", (dir_ / ".bashrc").string())}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, home);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProfileTest, LineBreakInTheHomeIsRefused) {
  // A line break would end the export line and turn the rest into a line of its own, so the call
  // fails before a profile is created.
  EXPECT_FALSE(set_user_java_home(profile(), "/opt/a\nrm -rf ~"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".bashrc"));
}

TEST(ProbeShellJava, AsksALoginShellAndGradle) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv shell("SHELL", "/bin/bash");
  ScopedEnv java_home("JAVA_HOME", std::nullopt);
  // The version goes to standard error, as the real java does, so the probe has to read that
  // stream.
  make_executable(dir.write("bin/java", "#!/bin/sh\necho 'openjdk version \"17.0.10\" 2024-01-16' >&2\n"));
  // A login shell sets PATH from the system's profile; the user's own puts bin first.
  dir.write(".bash_profile", fmt::format("export PATH='{}':$PATH\n", (dir / "bin").string()));
  // The apostrophe and space in the folder name check that the path is quoted when it is handed to
  // the shell.
  make_executable(dir.write("it's gradle/gradlew",
                            "#!/bin/sh\necho 'Gradle 8.10'\necho 'Launcher JVM:  17.0.10 (Eclipse Adoptium 17.0.10+7)'\n"));
  const ShellProfile profile{dir / ".bashrc", false};
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(probe_shell_java(profile, dir / "it's gradle"),
            (Pairs{{"JAVA_HOME", "not set"},
                   {"java", "openjdk version \"17.0.10\" 2024-01-16"},
                   {"Gradle runs on", "17.0.10 (Eclipse Adoptium 17.0.10+7)"}}));

  // JAVA_HOME is reported as the shell holds it, while java is looked up on PATH and is missing
  // there. Without a project there is no Gradle row.
  dir.write(".bash_profile", "export JAVA_HOME=/opt/x; PATH=/nowhere\n");
  EXPECT_EQ(probe_shell_java(profile, std::nullopt),
            (Pairs{{"JAVA_HOME", "/opt/x"}, {"java", "not found on PATH"}}));

  // When the shell itself cannot start, a single row carries the error in place of the usual ones.
  ScopedEnv missing_shell("SHELL", (dir / "no-shell").string());
  const Pairs failed = probe_shell_java(profile, std::nullopt);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, "Terminal");
  EXPECT_TRUE(failed[0].second.starts_with("Could not start your shell: ")) << failed[0].second;
}

}  // namespace
}  // namespace mq
