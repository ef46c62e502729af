// The project view in the headless host: its layout and navigation, the watch of
// the project file on the virtual clock, and builds started through the handle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/project/project_file.h"
#include "src/workspace/accounts/android_signing.h"
#include "tests/support/workspace_fixture.h"
#include "ui/hooks.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Every field a build asks for is filled in, so a test that wants a blocked build has to blank one
// itself. The version code 7 is the baseline for the build tests: 8 on disk after a successful
// release build, still 7 after a failed or abandoned one.
ProjectState named_project(PlatformType platform) {
  ProjectState s = default_project_state();
  s.app_name = "Harbour";
  s.project_slug = "harbour";
  s.android_bundle_id = "com.example.harbour";
  s.version = "1.2.0";
  s.android_version_code = 7;
  s.platform_type = platform;
  return s;
}

// Copying the texts into one vector lets a single EXPECT_EQ check the number, order and wording of
// the elements together.
std::vector<std::string> texts(const std::vector<const ui::DomNode*>& nodes) {
  std::vector<std::string> out;
  for (const ui::DomNode* n : nodes) out.push_back(n->text());
  return out;
}

class ProjectViewTest : public test::WorkspaceTest {
 protected:
  std::string eyebrow() const { return host_text("p.step-eyebrow"); }
  std::string host_text(std::string_view selector) const {
    const ui::DomNode* n = const_cast<ProjectViewTest*>(this)->host().find(selector);
    return n ? n->text() : "<none>";
  }
  // Sets the signal directly instead of calling go_to_step, so the tests that use it look at the
  // layout only. Without settle() the DOM would still show the earlier step.
  void show(WorkspaceStep step) {
    ws().active_step.set(step);
    host().settle();
  }
  // Writes the project file as another process would: not through this
  // process's save, and with a modification time that surely differs.
  void write_outside(std::string_view text) {
    const fs::path path = project_state_path(folder());
    // The old time has to be read before the file is truncated, because the write itself moves it.
    // Adding three seconds to that value, not to the current time, keeps the two apart even where
    // the write falls within the same clock tick.
    const auto before = fs::last_write_time(path);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. If it
    // stayed open past last_write_time, the late flush would overwrite the time set there.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, before + seconds(3));
  }
};

TEST_F(ProjectViewTest, DesktopProjectShowsThreeSteps) {
  ProjectState s = named_project(PlatformType::Desktop);
  s.app_name.clear();  // every step still to do, so each mark shows its number
  write_project(s);
  mount_project_view();
  EXPECT_EQ(texts(host().find_all("p.ws-group-label")), (std::vector<std::string>{"Setup", "Store listing"}));
  EXPECT_EQ(texts(host().find_all(".ws-step-label")), (std::vector<std::string>{"App", "Languages", "Screenshots"}));
  EXPECT_EQ(texts(host().find_all(".ws-step-mark")), (std::vector<std::string>{"1", "2", "3"}));

  show(WorkspaceStep::App);
  ASSERT_EQ(host().find_all(".step-nav button").size(), 1u);  // no Back on the first step
  EXPECT_EQ(host_text(".step-nav button"), "Continue to Languages");
  show(WorkspaceStep::Languages);
  EXPECT_EQ(eyebrow(), "Step 2 of 3 · Store listing");
  show(WorkspaceStep::Screenshots);
  // The last step has nothing to continue to, so the one button left is the way back, labelled
  // with the title of the step before it.
  EXPECT_EQ(host().find("button.step-nav-next"), nullptr);
  EXPECT_EQ(texts(host().find_all(".step-nav button")), std::vector<std::string>{"Languages"});
}

TEST_F(ProjectViewTest, MobileVersionStepNavigation) {
  write_project(named_project(PlatformType::IosAndroid));
  mount_project_view();
  EXPECT_EQ(texts(host().find_all("p.ws-group-label")),
            (std::vector<std::string>{"Setup", "Build", "Store listing", "Release"}));
  show(WorkspaceStep::Version);
  // The count runs over all the groups: App and Accounts come first, so Version is third of the
  // eight mobile steps, although it is the first one under Build.
  EXPECT_EQ(eyebrow(), "Step 3 of 8 · Build");
  const auto buttons = host().find_all(".step-nav button");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text(), "Accounts");
  EXPECT_EQ(buttons[1]->text(), "Continue to Build");

  ASSERT_TRUE(host().click("button.step-nav-next"));
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Build);
  EXPECT_EQ(host().scripts().back(), "window.scrollTo(0, 0);");
  EXPECT_NE(host().find(".step-build .platform-cards"), nullptr);
}

// Global because the component is a plain function without captures. The test resets it after
// mounting, so it counts only the renders caused by the click.
int g_step_renders = 0;

// Reads the shown step and asks to show it again.
ui::Node StepReader() {
  const Ws ws = ui::use_context<Ws>();
  ++g_step_renders;
  // read() subscribes this component to active_step, so a notification from that signal renders it
  // again. The click handler then asks for the very value that was just read.
  const WorkspaceStep step = ws.active_step.read();
  return ui::button().cls("again").on_click([ws, step] { ws.go_to_step(step); }).text("again");
}

// Writing an equal value could easily be skipped as no change. One render and one new script show
// that go_to_step still notifies its readers and still scrolls when the step is already on screen.
TEST_F(ProjectViewTest, GoToTheShownStepStillNotifiesAndScrolls) {
  write_project(named_project(PlatformType::IosAndroid));
  mount([] { return ui::component(StepReader); });
  g_step_renders = 0;
  const std::size_t scripts = host().scripts().size();
  ASSERT_TRUE(host().click("button.again"));
  EXPECT_EQ(g_step_renders, 1);
  ASSERT_EQ(host().scripts().size(), scripts + 1);
  EXPECT_EQ(host().scripts().back(), "window.scrollTo(0, 0);");
}

// Desktop has no Accounts step, so the view falls back to App while the signal keeps Accounts.
// Because the stored step is left alone, changing to Android brings Accounts back as step 2 of 8
// without a click.
TEST_F(ProjectViewTest, HiddenActiveStepShowsApp) {
  write_project(named_project(PlatformType::IosAndroid));
  mount_project_view();
  show(WorkspaceStep::Accounts);
  ws().set_platform_type(PlatformType::Desktop);
  host().settle();
  EXPECT_EQ(eyebrow(), "Step 1 of 3 · Setup");
  EXPECT_EQ(host_text(".ws-step-active .ws-step-label"), "App");
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Accounts);

  ws().set_platform_type(PlatformType::Android);
  host().settle();
  EXPECT_EQ(eyebrow(), "Step 2 of 8 · Setup");
}

TEST_F(ProjectViewTest, BlankNameShowsTheFolderName) {
  ProjectState s = named_project(PlatformType::Ios);
  // Spaces only, not an empty string: the name has to be trimmed before the view decides whether
  // to fall back to the folder name.
  s.app_name = "   ";
  write_project(s);
  mount_project_view();
  EXPECT_EQ(host_text("p.ws-proj-name"), folder().filename().string());
  // The shown path begins with U+200E, the invisible left-to-right mark, so comparing it with the
  // bare folder string would fail.
  EXPECT_EQ(host_text("p.ws-proj-path"), "\u200E" + folder().string());
  ASSERT_TRUE(host().click("button.btn-back"));
  EXPECT_EQ(leave_requests(), 1);
}

TEST_F(ProjectViewTest, WatchReloadsOnlyOutsideWrites) {
  write_project(named_project(PlatformType::Android));
  mount_project_view();
  // The first look at an untouched file must not count as a change. Two virtual seconds are enough
  // for the watch to look once, as the outside write further down is picked up within the same
  // span.
  host().advance(seconds(2));
  EXPECT_EQ(ws().refresh.peek(), 0u);

  // This changes the file on disk too, so the watch must recognise the save as the window's own
  // and leave the refresh counter at 0.
  ws().set_text_field(&ProjectState::app_name, "Own edit");  // the window's own save
  host().advance(seconds(2));
  EXPECT_EQ(ws().refresh.peek(), 0u);

  ProjectState outside = named_project(PlatformType::Android);
  outside.app_name = "Edited elsewhere";
  // The outside text is built from the original project, not from "Own edit", so the new name can
  // only have come from the file.
  write_outside(project_state_to_json(outside).value());
  host().advance(seconds(2));
  EXPECT_EQ(ws().refresh.peek(), 1u);
  EXPECT_EQ(ws().project.peek().app_name, "Edited elsewhere");
  EXPECT_EQ(host_text("p.ws-proj-name"), "Edited elsewhere");
  host().advance(seconds(4));
  EXPECT_EQ(ws().refresh.peek(), 1u);  // once per change
}

TEST_F(ProjectViewTest, WatchKeepsTheProjectWhenTheFileCannotBeRead) {
  write_project(named_project(PlatformType::Android));
  mount_project_view();
  // JSON cut off after a key, as a reader might find it halfway through another program's write.
  // Parsing fails, and the project in memory has to survive that.
  write_outside("{ \"app_name\": ");
  // Capturing starts before the clock moves, since the message is written while advance() runs the
  // watch. It has to be ended before the expectations so that their own output is not swallowed.
  testing::internal::CaptureStderr();
  host().advance(seconds(2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ws().project.peek().app_name, "Harbour");
  EXPECT_EQ(ws().refresh.peek(), 0u);
  EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
}

// A name of one space counts as missing, so the build is refused before any script runs. The
// failure is there after settle() alone, without advancing the clock.
TEST_F(ProjectViewTest, BlockedBuildFailsAtOnceAndShowsTheDrawer) {
  ProjectState s = named_project(PlatformType::Android);
  s.app_name = " ";
  write_project(s);
  mount_project_view();
  // A line put in beforehand shows that a refused build leaves the earlier log alone. The empty
  // build label and the refresh counter at 0 likewise show that nothing was recorded as started or
  // ended.
  ws().job_log(JobKind::Build).set({"an earlier line"});
  ws().start_build("build_apk.sh");
  host().settle();
  // The same failure is checked in three forms: the build's own state, the general job status and
  // the text in the drawer. All three must carry the full message.
  EXPECT_EQ(ws().job_state_now<JobKind::Build>(),
            BuildState::failed("App Name, Project Slug, and at least one Bundle ID are required. "
                               "Fill them in the App step."));
  EXPECT_EQ(ws().job_status(JobKind::Build),
            JobStatus::failed(
                "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the App step."));
  EXPECT_TRUE(ws().drawer_open.peek());
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::Build);
  ASSERT_NE(host().find("section.drawer.drawer-open"), nullptr);
  EXPECT_EQ(host_text(".drawer-error"),
            "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the App step.");
  EXPECT_EQ(ws().job_log(JobKind::Build).peek(), std::vector<std::string>{"an earlier line"});
  EXPECT_EQ(ws().build_label.peek(), "");
  EXPECT_EQ(ws().refresh.peek(), 0u);
}

// Builds that run the project's own marked release script through real bash.
class ProjectBuildTest : public ProjectViewTest {
 protected:
  // Three things have to agree for signing: the keystore file, its path in the settings, and a
  // secret stored under the account name derived from that same path. They are set up before a
  // test mounts the view.
  void SetUp() override {
    const fs::path keystore = project_dir().write("keys/upload.jks", "not a real keystore");
    settings().android_keystore_path = keystore.string();
    ASSERT_TRUE(store().write_secret(kKeystoreCredentialService, keystore_account(keystore), "secret").ok());
    write_project(named_project(PlatformType::Android));
  }
  // Puts the shebang and the marker line in front of the body, so a test supplies only the
  // commands whose output or exit code it cares about.
  void script(std::string_view body) {
    project_dir().write("build_android_release.sh",
                        "#!/bin/bash\n# Written by Marquelind before each build\n" + std::string(body));
  }
};

TEST_F(ProjectBuildTest, ReleaseScriptRaisesTheVersionCode) {
  script("echo building\n");
  mount_project_view();
  ws().start_build("build_android_release.sh");
  // Checked before the clock advances: start_build sets the running state itself and does not wait
  // for the process.
  EXPECT_EQ(ws().job_state_now<JobKind::Build>(), BuildState::running("build_android_release.sh"));
  // Waits for the phase to leave Running, not for success, so a failing script ends the wait too
  // and the next expectation prints its text.
  ASSERT_TRUE(advance_until(
      [&] { return ws().job_state_now<JobKind::Build>().phase != BuildState::Phase::Running; }));
  EXPECT_EQ(ws().job_state_now<JobKind::Build>(), BuildState::finished("build_android_release.sh"))
      << ws().job_state_now<JobKind::Build>().text;
  EXPECT_EQ(ws().build_label.peek(), "build_android_release.sh");
  // Read from the file, not from the signal, so this proves the raised code was saved: 7 becomes
  // 8.
  EXPECT_EQ(read_project().android_version_code, 8u);
  EXPECT_EQ(ws().refresh.peek(), 1u);
  const auto& log = ws().job_log(JobKind::Build).peek();
  EXPECT_NE(std::find(log.begin(), log.end(), "building"), log.end());
}

TEST_F(ProjectBuildTest, FailingScriptRaisesNothing) {
  // The exit code 3 must turn up in the failure text, while the version code stays at 7. The
  // refresh counter still goes up by one, because a script that failed may have written files as
  // well.
  script("echo broken >&2\nexit 3\n");
  mount_project_view();
  ws().start_build("build_android_release.sh");
  ASSERT_TRUE(advance_until(
      [&] { return ws().job_state_now<JobKind::Build>().phase != BuildState::Phase::Running; }));
  EXPECT_EQ(ws().job_state_now<JobKind::Build>().phase, BuildState::Phase::Failed);
  EXPECT_EQ(ws().job_state_now<JobKind::Build>().text,
            "build_android_release.sh exited with code 3")
      << ws().job_state_now<JobKind::Build>().text;
  EXPECT_EQ(read_project().android_version_code, 7u);
  EXPECT_EQ(ws().refresh.peek(), 1u);
}

TEST_F(ProjectBuildTest, LeavingWhileABuildRunsEndsCleanly) {
  script("echo building\n");
  mount_project_view();
  ws().start_build("build_android_release.sh");
  // Leaves before the clock has advanced, so the build has not been seen to end. The view must be
  // gone and the version code on disk still 7.
  leave();
  EXPECT_EQ(host().find(".ws"), nullptr);
  EXPECT_EQ(read_project().android_version_code, 7u);
}

}  // namespace
}  // namespace mq
