/*
 * Draws the Java card in a headless host and checks its text, its controls and what its buttons
 * do, with the scans, package managers and terminal replaced by fakes. A test sets the installed
 * Javas, the managers and any service override first, then calls show(), which runs the first scan
 * as part of mounting. The fakes keep counters and snapshots, so a test can tell what ran, how
 * often and what the page said at that moment. A second fixture narrows the setup to the panel
 * that edits the shell profile, and a plain table test covers the wording of its warning.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "src/project/settings.h"
#include "src/workspace/view/build_card_services.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/terminal_java.h"
#include "support/workspace_fixture.h"
#include "ui/ui.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

const JavaInstall kJava25{"/jdk/25", "25.0.1", kJavaFromInstalled, 25};
// The source is what the card prints after the version, so this one reads "21.0.5 (Android
// Studio)" in the summary and in the automatic option.
const JavaInstall kJava21{"/jdk/21", "21.0.5", kJavaFromAndroidStudio, 21};
const JavaInstall kJava11{"/jdk/11", "11.0.2", kJavaFromInstalled, 11};

// The card over faked scans, package managers and terminal; the shell profile is
// a file in the test's HOME.
class JavaCardTest : public test::WorkspaceTest {
 protected:
  // Starts from the default services and replaces those the tests steer. The lambdas capture this
  // and read the members when called, so values a test assigns before show() are the ones the card
  // gets.
  JavaCardTest() {
    services_ = default_build_card_services();
    // Takes its snapshots before it returns, while the card is still waiting for the result. Entry
    // n of both vectors belongs to scan n + 1: entry 0 is the page during the first scan.
    services_.scan_java = [this] {
      seen_while_scanning_.push_back(host().html());
      detections_before_scan_.push_back(detections_);
      ++scans_;
      return installs_;
    };
    services_.forget_java_scan = [this] { ++forgotten_; };
    services_.detect_package_managers = [this] {
      ++detections_;
      return managers_;
    };
    // Opens nothing: the command is recorded and a default Status returned, which the card shows
    // as a terminal that opened.
    services_.open_terminal = [this](const std::string& command) -> Status {
      terminal_commands_.push_back(command);
      return {};
    };
    services_.shell_profile = ShellProfile{home() / ".bashrc", false};
  }

  // The services must be in the root context before the card is mounted, because the first scan
  // already runs during the mount.
  void show() {
    ui::provide_root_context(host().runtime(), services_);
    mount([] { return ui::component(JavaCard); });
  }
  // Reads the first match. A missing element gives "(missing)" instead of a null dereference, so
  // the comparison fails with a readable message.
  std::string text_of(std::string_view selector) {
    const auto* node = host().find(selector);
    return node ? node->text() : "(missing)";
  }

  BuildCardServices services_;
  std::vector<JavaInstall> installs_;
  // With apt as the default manager, the first install option carries a terminal command. Tests
  // that need other options replace the whole struct before show().
  PackageManagers managers_{.linux = "apt"};
  std::vector<std::string> seen_while_scanning_;
  std::vector<std::string> terminal_commands_;
  // The value of detections_ at the start of each scan, which shows whether detection ran before
  // or after it.
  std::vector<int> detections_before_scan_;
  int scans_ = 0;
  int forgotten_ = 0;
  int detections_ = 0;
};

TEST_F(JavaCardTest, NoJavaInstalled) {
  show();
  // Entry 0 was taken inside the first scan, so this proves that the waiting text was drawn before
  // the scan ran, not after.
  EXPECT_NE(seen_while_scanning_[0].find("Java for builds: checking…"), std::string::npos);
  EXPECT_NE(seen_while_scanning_[0].find("Looking for installed Java versions…"), std::string::npos);
  EXPECT_EQ(text_of("details.doctor > summary"), "Java for builds: none found");
  EXPECT_NE(text_of("p.hint-error").find("No Java installed."), std::string::npos);
  EXPECT_NE(text_of("p.settings-hint").find("Gradle 8.10 assumed until the first Android build."), std::string::npos);
  const auto* section = host().find("details.inline-form");
  ASSERT_NE(section, nullptr);
  // With no usable Java the install section starts unfolded; once one is usable it starts folded,
  // as the test with Java 25 and 21 checks.
  EXPECT_TRUE(section->attr("open").has_value());
  EXPECT_EQ(text_of("details.inline-form > summary"), "Install Java 21");
  const auto labels = host().find_all("div.install-option .check-label");
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0]->text(), "apt: OpenJDK 21");
  EXPECT_EQ(host().find("select"), nullptr);
  EXPECT_EQ(host().find("details.inline-form summary") ? text_of("details.inline-form summary") : "",
            "Install Java 21");  // no terminal panel without an effective Java
}

TEST_F(JavaCardTest, NoCompatibleJava) {
  // Java 11 is found but does not fit. Unlike the case with no Java at all, the picker is drawn,
  // and its automatic entry says that nothing compatible is there.
  installs_ = {kJava11};
  show();
  EXPECT_EQ(text_of("select > option"), "Automatic — no compatible Java installed");
  EXPECT_TRUE(host().find("details.inline-form")->attr("open").has_value());
  EXPECT_EQ(text_of("details.inline-form > summary"), "Install Java 21");
}

TEST_F(JavaCardTest, PickingAnUnfitJavaWarnsAndUseJavaGoesBackToAutomatic) {
  // Java 25 is listed first, yet automatic settles on 21: the choice goes by fitness, not by
  // position in the list.
  installs_ = {kJava25, kJava21};
  managers_.studio_java = true;  // as detection finds for an Android Studio Java
  show();
  EXPECT_EQ(text_of("details.doctor > summary"), "Java for builds: 21.0.5 (Android Studio)");
  const auto options = host().find_all("select > option");
  // One automatic entry plus the two installs.
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]->text(), "Automatic — Java 21.0.5 (Android Studio)");
  EXPECT_TRUE(options[0]->attr("selected").has_value());
  // Only the start is compared: after the dash comes the reason why this Java does not fit.
  EXPECT_TRUE(options[1]->text().starts_with("Java 25.0.1 · Installed · /jdk/25 — ")) << options[1]->text();
  EXPECT_EQ(text_of("details.inline-form > summary"), "Install another Java");
  EXPECT_FALSE(host().find("details.inline-form")->attr("open").has_value());
  // An Android Studio Java is there: its option is left out.
  EXPECT_EQ(host().find_all("details.inline-form div.install-option").size(), 2u);

  ASSERT_TRUE(host().change("select", "/jdk/25"));
  // Read back from the settings file, so the pick is known to be saved and not just shown.
  EXPECT_EQ(load_settings().java_home, "/jdk/25");
  EXPECT_TRUE(host().find_all("select > option")[1]->attr("selected").has_value());
  EXPECT_EQ(text_of("div.install-option .check-label.hint-error"), "The Java you picked can't build this project");
  // The unfit pick stays selected and saved, but builds fall back to the automatic choice, 21.0.5,
  // until the user switches.
  EXPECT_TRUE(text_of("div.install-option .check-detail").ends_with(". Builds use Java 21.0.5 (Android Studio) instead until you switch."));
  ASSERT_TRUE(host().click("div.install-option .install-actions button"));
  // An empty path stands for automatic. Both the signal in memory and the saved file must be
  // cleared, or the old pick would come back on the next load.
  EXPECT_EQ(ws().settings.peek().java_home, "");
  EXPECT_EQ(load_settings().java_home, "");
  EXPECT_EQ(host().find(".check-label.hint-error"), nullptr);
}

TEST_F(JavaCardTest, TerminalOptionsOpenOrCopyTheCommand) {
  show();
  const auto buttons = host().find_all("div.install-option button");
  // Three options are drawn for apt, but just one of them has buttons: the pair that opens or
  // copies its command.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text(), "Open in Terminal");
  ASSERT_TRUE(host().click("div.install-option button"));
  EXPECT_EQ(terminal_commands_, std::vector<std::string>{"sudo apt-get install -y openjdk-21-jdk"});
  EXPECT_EQ(text_of(".publish-status-row .publish-success"), "Finish in the terminal, then click Scan again");

  EXPECT_EQ(buttons[1]->text(), "Copy command");
  // A clipboard that refuses the write: the page says so, and never "copied".
  host().set_clipboard_fails(true);
  ASSERT_TRUE(host().click("button[data-action=copy-command]"));
  // Nothing has been copied before this point, so an empty clipboard shows that the refused write
  // left no text behind.
  EXPECT_EQ(host().clipboard(), std::nullopt);
  EXPECT_EQ(text_of(".publish-status-row .publish-error"), "Could not copy \u2014 select the text and copy it");

  host().set_clipboard_fails(false);
  // The same button works on a second try, and its success message takes the place of the error.
  ASSERT_TRUE(host().click("button[data-action=copy-command]"));
  EXPECT_EQ(host().clipboard(), "sudo apt-get install -y openjdk-21-jdk");
  EXPECT_EQ(text_of(".publish-status-row .publish-success"), "Command copied");
  // Copying has to go through the host's clipboard, where a failure is reported, and not through a
  // script sent to the page.
  for (const std::string& script : host().scripts()) EXPECT_EQ(script.find("navigator.clipboard"), std::string::npos);
}

TEST_F(JavaCardTest, ScanAgainShowsCheckingAtOnceAndForcesAFreshScan) {
  installs_ = {kJava21};
  show();
  ASSERT_EQ(scans_, 1);
  EXPECT_EQ(forgotten_, 0);  // the first scan may come from the cache
  ASSERT_TRUE(host().click("div.conn-test > button"));
  // One scan from show() and one from the click; the click also forgets the cached result first,
  // so forgotten_ goes from 0 to 1.
  EXPECT_EQ(scans_, 2);
  EXPECT_EQ(forgotten_, 1);
  // Entry 1 is the page as the second scan began: the earlier result had already given way to the
  // checking text.
  EXPECT_NE(seen_while_scanning_[1].find("Java for builds: checking…"), std::string::npos);
  EXPECT_EQ(text_of("details.doctor > summary"), "Java for builds: 21.0.5 (Android Studio)");
}

// Three scans in all: show() and two clicks. The first records 0 detections, then detection runs
// once, so the second and third record 1.
TEST_F(JavaCardTest, PackageManagersAreLookedForOnceAfterTheFirstScan) {
  installs_ = {kJava21};
  show();
  ASSERT_TRUE(host().click("div.conn-test > button"));
  ASSERT_TRUE(host().click("div.conn-test > button"));
  EXPECT_EQ(scans_, 3);
  EXPECT_EQ(detections_before_scan_,
            (std::vector<int>{0, 1, 1}));  // detection waits for the first scan
  EXPECT_EQ(detections_, 1);               // later scans leave it alone
  EXPECT_EQ(text_of("details.inline-form > summary"), "Install another Java");
}

TEST_F(JavaCardTest, InstallerOutputAndOutcome) {
  const test::TempDir tools;
  const auto brew = tools.write("brew", "#!/bin/sh\necho one\necho two >&2\necho three\nexit \"$(cat '" +
                                            (tools / "code").string() + "')\"\n");
  test::make_executable(brew);
  tools.write("code", "2");
  services_.os = "macos";
  // Set before show() along with the system name, so that detection reports Homebrew alone and its
  // option comes first.
  managers_ = PackageManagers{.brew = brew};
  show();
  ASSERT_EQ(text_of("div.install-option .check-label"), "Homebrew: openjdk@21");
  ASSERT_TRUE(host().click("div.install-option button"));
  // The installer is a real process, so the test has to wait for it. A path being saved also ends
  // the wait, so an unexpected success fails on the next line instead of running out the time.
  ASSERT_TRUE(advance_until([&] { return !ws().settings.peek().java_home.empty() || host().find(".publish-error"); }));
  EXPECT_EQ(text_of(".publish-status-row .publish-error"), "installer exited with code 2");
  std::vector<std::string> lines;
  for (const auto* line : host().find_all("div.install-log p.log-line")) lines.push_back(line->text());
  std::sort(lines.begin(), lines.end());  // two streams: their lines may interleave
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "three", "two"}));

  tools.write("code", "0");
  // Taken after the failed run, so the difference below counts the scans of the successful run
  // alone.
  const int before = scans_;
  ASSERT_TRUE(host().click("div.install-option button"));
  ASSERT_TRUE(advance_until([&] { return host().find(".publish-status-row .publish-success") != nullptr; }));
  // installs_ is still empty, so this message follows from the exit code and not from a scan that
  // found the new Java.
  EXPECT_EQ(text_of(".publish-status-row .publish-success"), "Java 21 installed");
  EXPECT_EQ(scans_, before + 1);
  // This counts from the start of the test: the failed install forgot nothing, and the successful
  // one forced a single fresh scan.
  EXPECT_EQ(forgotten_, 1);
}

// The terminal panel inside the card, over a profile in the test's HOME.
class TerminalPanelTest : public JavaCardTest {
 protected:
  TerminalPanelTest() {
    // The panel is drawn only when there is an effective Java, so the fixture provides one that
    // fits.
    installs_ = {kJava21};
    managers_ = {};  // install options without buttons of their own
  }
  // The install section uses the same class and comes before the panel, hence the last match.
  // Without an effective Java this would return the install section instead.
  const ui::DomNode* panel() {
    const auto forms = host().find_all("details.inline-form");
    return forms.empty() ? nullptr : forms.back();
  }
  std::string panel_summary() { return panel()->children()[0]->text(); }
  // The selector covers the install section too. It yields the panel's buttons alone because the
  // fixture leaves the install options without any.
  std::vector<std::string> panel_buttons() {
    std::vector<std::string> out;
    for (const auto* b : host().find_all("details.inline-form div.install-actions > button")) out.push_back(b->text());
    return out;
  }
  std::string profile() const { return (home() / ".bashrc").string(); }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is on disk before a following show().
  void write_profile(const std::string& text) const {
    std::ofstream(home() / ".bashrc", std::ios::binary) << text;
  }
};

TEST_F(TerminalPanelTest, AddThenRemove) {
  show();
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(panel_summary(), "Use this Java in my terminal too");
  EXPECT_NE(panel()->text().find(fmt::format("This goes at the end of {}:", profile())), std::string::npos);
  // The preview must be the very block that the click below writes to the profile.
  EXPECT_EQ(text_of("details.inline-form code.install-command"), java_home_block(false, "/jdk/21"));
  EXPECT_EQ(panel_buttons(), (std::vector<std::string>{"Add to my terminal", "Check my terminal"}));

  ASSERT_TRUE(host().click("button[data-action=add-terminal-java]"));
  EXPECT_EQ(test::slurp(home() / ".bashrc"), java_home_block(false, "/jdk/21"));
  EXPECT_EQ(panel_summary(), "Use this Java in my terminal too · on");
  EXPECT_NE(panel()->text().find(fmt::format("Already in {}.", profile())), std::string::npos);
  EXPECT_EQ(host().find("details.inline-form code.install-command"), nullptr);
  EXPECT_EQ(panel_buttons(),
            (std::vector<std::string>{"Remove", "Check my terminal"}));
  EXPECT_EQ(text_of("details.inline-form .publish-success"),
            fmt::format("Added to {} — open a new terminal window to use it", profile()));

  ASSERT_TRUE(host().click("button[data-action=remove-terminal-java]"));
  // Removing takes out the complete block, line breaks included, so a profile that held nothing
  // else ends up empty.
  EXPECT_EQ(test::slurp(home() / ".bashrc"), "");
  EXPECT_EQ(panel_summary(), "Use this Java in my terminal too");
}

TEST_F(TerminalPanelTest, AnotherJavaConfiguredAndOtherLines) {
  write_profile("export JAVA_HOME=/opt/own\n\n" + java_home_block(false, "/jdk/17"));
  show();
  EXPECT_EQ(panel_summary(), "Use this Java in my terminal too · set to another Java");
  EXPECT_EQ(panel_buttons(), (std::vector<std::string>{"Switch to this Java", "Remove", "Check my terminal"}));
  EXPECT_NE(panel()->text().find(fmt::format("{} also sets JAVA_HOME on line 1. Marquelind' lines come after", profile())),
            std::string::npos);
}

TEST_F(TerminalPanelTest, ATerminalOnTooNewAJavaIsWarnedAbout) {
  const test::TempDir tools;
  // Ignores its arguments and prints fixed answers: an empty JAVA_HOME, shown as "not set", and a
  // Java 25 version line.
  const auto shell = tools.write("shell", "#!/bin/sh\necho 'JAVA_HOME='\necho 'openjdk version \"25.0.1\" 2025-10-21'\n");
  test::make_executable(shell);
  test::ScopedEnv shell_env("SHELL", shell.string());
  show();
  ASSERT_TRUE(host().click("button[data-action=check-terminal]"));
  const auto rows = host().find_all("div.build-checks .check-detail");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->text(), "not set");
  const std::string warning = text_of("div.build-checks p.hint-error");
  EXPECT_TRUE(warning.starts_with(" New terminals run Java 25: ")) << warning;
  EXPECT_TRUE(warning.ends_with(". Click \"Add to my terminal\" to switch them to Java 21.")) << warning;
  EXPECT_EQ(host().find("details.inline-form .publish-running"), nullptr);  // back to idle
}

TEST(TerminalJavaWarning, Table) {
  using P = ProbePairs;
  // The flag says whether the managed lines are already in the profile. It picks the remedy: add
  // them when false, open a new window when true.
  EXPECT_EQ(terminal_java_warning(P{{"java", "not found on PATH"}}, false, "Add to my terminal", 21, 8, 10),
            "New terminals have no java — add it above to fix it");
  EXPECT_EQ(terminal_java_warning(P{{"java", "not found on PATH"}}, true, "Add to my terminal", 21, 8, 10),
            "New terminals have no java — open a new window to fix it");
  EXPECT_EQ(terminal_java_warning(P{{"java", "openjdk version \"21.0.5\""}}, false, "x", 21, 8, 10), std::nullopt);
  // A version line that cannot be read gives no warning, and neither does a probe without a java
  // entry.
  EXPECT_EQ(terminal_java_warning(P{{"java", "garbled"}}, false, "x", 21, 8, 10), std::nullopt);
  EXPECT_EQ(terminal_java_warning(P{{"JAVA_HOME", "not set"}}, false, "x", 21, 8, 10), std::nullopt);
  const auto on = terminal_java_warning(P{{"java", "openjdk version \"25.0.1\""}}, true, "x", 21, 8, 10);
  // Stops the test before an empty optional is dereferenced below.
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->ends_with(". Something later in your shell setup overrides Marquelind' lines.")) << *on;
}

}  // namespace
}  // namespace mq
