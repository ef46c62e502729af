/*
 * Covers the card that appears when a build failed because of the Java version. A test puts a log
 * and a failed state into the workspace, and the card reads them together with the list of
 * installed JDKs that the fixture supplies. If a fitting JDK is installed, its button saves that
 * choice and starts the same script again; otherwise the card only says what to install.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/project/settings.h"
#include "src/workspace/view/build_card_services.h"
#include "src/workspace/view/build_cards.h"
#include "support/workspace_fixture.h"
#include "ui/ui.h"

namespace mq {
namespace {

class BuildJavaFixTest : public test::WorkspaceTest {
 protected:
  // The services have to be in the root context before a test mounts the card. The scan reads
  // `installs_` when it is called, so a test can still replace the list before mounting.
  BuildJavaFixTest() {
    BuildCardServices s = default_build_card_services();
    s.scan_java = [this] { return installs_; };
    ui::provide_root_context(host().runtime(), s);
  }

  // Puts the workspace in the state a failed build leaves behind: script name, log, then the
  // failure. Settling lets the card react before the test looks at it.
  void fail_build(std::vector<std::string> log, std::string script = "build_apk.sh") {
    ws().build_label.set(std::move(script));
    ws().job_log(JobKind::Build).set(JobLogLines(std::move(log)));
    ws().job(JobKind::Build).state.set(BuildState::failed("build_apk.sh exited with code 1"));
    host().settle();
  }

  // Class file version 69 in the logs below belongs to Java 25, since 69 - 44 = 25. The first
  // entry is therefore the one that is too new, and 21 is the one to offer.
  std::vector<JavaInstall> installs_ = {{"/jdk/25", "25.0.1", kJavaFromInstalled, 25},
                                        {"/jdk/21", "21.0.5", kJavaFromInstalled, 21}};
};

TEST_F(BuildJavaFixTest, TooNewJavaOffersTheFittingOneAndRebuildsTheSameScript) {
  mount([] { return ui::component(BuildJavaFix); });
  EXPECT_EQ(host().find("div.card"), nullptr);  // no failed build yet

  fail_build({"> Task :app:compileDebugKotlin", "Unsupported class file major version 69"});
  ASSERT_NE(host().find("div.build-status-card"), nullptr);
  EXPECT_EQ(host().find(".check-detail")->text(), "Java 21.0.5 (Installed) is installed and works with Gradle 8.10.");
  const auto* button = host().find("div.build-status-card button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Build again with Java 21");
  EXPECT_FALSE(button->attr("disabled").has_value());

  // Closed on purpose, so that finding it open after the click shows that the build was started.
  ws().drawer_open.set(false);
  ASSERT_TRUE(host().click("div.build-status-card button"));
  // The choice must reach both the settings in memory and the saved ones, or it would be lost at
  // the next start.
  EXPECT_EQ(ws().settings.peek().java_home, "/jdk/21");
  EXPECT_EQ(load_settings().java_home, "/jdk/21");
  EXPECT_TRUE(ws().drawer_open.peek());  // start_build showed the Build job
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::Build);
  // The state is failed again but with another text, which tells a new, refused attempt from the
  // old failure still standing there.
  EXPECT_NE(ws().job_state_now<JobKind::Build>(),
            BuildState::failed("build_apk.sh exited with code 1"));
  // The empty project is blocked from building: the log stays, and so does the card.
  EXPECT_EQ(ws().job_state_now<JobKind::Build>().phase, BuildState::Phase::Failed);
  EXPECT_TRUE(ws().job_state_now<JobKind::Build>().text.starts_with("App Name, Project Slug"))
      << ws().job_state_now<JobKind::Build>().text;
  EXPECT_EQ(ws().build_label.peek(), "build_apk.sh");
  ASSERT_NE(host().find("div.build-status-card button"), nullptr);
  EXPECT_FALSE(host().find("div.build-status-card button")->attr("disabled").has_value());
}

// The card needs both conditions. In the second half the Java line stays in the log while the
// build runs, so the change of state alone takes the card away.
TEST_F(BuildJavaFixTest, NothingWithoutAJavaLineOrWithoutAFailure) {
  mount([] { return ui::component(BuildJavaFix); });
  fail_build({"error: linker `cc` not found"});
  EXPECT_EQ(host().find("div.build-status-card"), nullptr);

  fail_build({"Unsupported class file major version 69"});
  ASSERT_NE(host().find("div.build-status-card"), nullptr);
  ws().job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  host().settle();
  EXPECT_EQ(host().find("div.build-status-card"), nullptr);
}

// Only the JDK that is too new is left, so there is nothing to switch to and the card has no
// button, just advice.
TEST_F(BuildJavaFixTest, NoFittingJavaPointsToTheJavaCard) {
  installs_ = {{"/jdk/25", "25.0.1", kJavaFromInstalled, 25}};
  mount([] { return ui::component(BuildJavaFix); });
  fail_build({"Unsupported class file major version 69"}, "");
  EXPECT_EQ(host().find(".check-detail")->text(),
            "No installed Java fits — install Java 21 in the Java card above, then build again.");
  EXPECT_EQ(host().find("div.build-status-card button"), nullptr);
}

}  // namespace
}  // namespace mq
