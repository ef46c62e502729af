// The Build page over temporary projects: the cards per platform, the buttons
// while a build runs, the built files and their checks, the upload-key warning,
// the Java choice, and a build of the project's own script through real bash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/project/settings.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/view/step_pages.h"
#include "tests/support/workspace_fixture.h"
#include "tests/workspace/java/fake_jdk.h"
#include "tests/workspace/pages/page_helpers.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The version carries blanks so that tests can see it trimmed on the page. The iOS build number 3
// and the Android version code 12 differ, so a page showing the wrong one is noticed.
ProjectState named(PlatformType platform) {
  ProjectState project;
  project.app_name = "Harbour";
  project.project_slug = "harbour";
  project.ios_bundle_id = "com.example.harbour";
  project.android_bundle_id = "com.example.harbour";
  project.version = " 1.4 ";
  project.ios_build_number = 3;
  project.android_version_code = 12;
  project.platform_type = platform;
  return project;
}

// Most tests put files, settings or a clock in place first and mount the page last, then either
// click or set a job's state directly to see how the page reacts.
class BuildStepTest : public test::WorkspaceTest {
 protected:
  void open(PlatformType platform) {
    write_project(named(platform));
    mount([] { return ui::component(BuildStep); });
  }
  // Sets up both halves the page looks for, the keystore path in the settings and its password in
  // the credential store. The file is not a real keystore, so nothing here may need to open it. A
  // failing ASSERT leaves only this helper; the calling test runs on.
  void set_up_upload_key() {
    const fs::path keystore = project_dir().write("keys/upload.jks", "not a real keystore");
    settings().android_keystore_path = keystore.string();
    ASSERT_TRUE(store().write_secret(kKeystoreCredentialService, keystore_account(keystore), "secret").ok());
  }
  Strings card_titles() { return test::texts_of(host(), ".platform-cards > .card > h2"); }
  // Takes the class name without a dot and gives the first match, or null when there is none. Most
  // callers dereference it at once and so count on the button being there.
  const ui::DomNode* button(std::string_view cls) { return host().find(std::string("button.") + std::string(cls)); }
};

TEST_F(BuildStepTest, CardsPerPlatform) {
  struct Case {
    PlatformType platform;
    Strings cards;
  };
  for (const Case& c : {Case{PlatformType::Desktop, {}}, Case{PlatformType::Ios, {"iOS"}},
                        Case{PlatformType::Android, {"Android"}}, Case{PlatformType::IosAndroid, {"iOS", "Android"}}}) {
    open(c.platform);
    EXPECT_EQ(card_titles(), c.cards) << platform_type_text(c.platform);
    ASSERT_NE(host().find(".card.build-status-card .publish-status-row"), nullptr);
    // The project folder holds neither scripts nor a Dioxus.toml, so this text is expected for
    // each platform, desktop included.
    EXPECT_EQ(host().find(".build-status-card .publish-idle")->text(),
              "No build run yet \u2014 this project has no build scripts of its own (build_android_release.sh, "
              "build_ios_distribution.sh, build_apk.sh): add them, or build it your own way and set below where the "
              "built files are.");
  }
  // Mounted again because the loop ended on the combined platform, and the checks below are about
  // iOS alone.
  open(PlatformType::Ios);
  EXPECT_TRUE(button("btn-build-ios")->attr("disabled").has_value());
  EXPECT_EQ(button("btn-build-ios")->text(), "Build iOS IPA");
  // No IPA can be built here: its row says where it is made, and the step's mark
  // does not wait for it.
  EXPECT_EQ(test::texts_of(host(), ".check-row.check-na .check-label"), (Strings{"IPA"}));
  EXPECT_EQ(test::texts_of(host(), ".check-row.check-na .check-detail"), (Strings{"Set up on a Mac"}));
  EXPECT_EQ(ws().step_state(WorkspaceStep::Build), StepMark::Done);
  // Built from the trimmed version " 1.4 " and the iOS build number 3.
  EXPECT_EQ(host().find(".next-build span")->text(), "Next: 1.4 (3)");
  ASSERT_TRUE(host().click(".next-build button"));
  EXPECT_EQ(ws().active_step.peek(), WorkspaceStep::Version);
}

TEST_F(BuildStepTest, WhileTheAabBuildRunsBothAndroidButtonsWait) {
  // Done before mounting, so the Android buttons are checked with signing already set up.
  set_up_upload_key();
  open(PlatformType::IosAndroid);
  EXPECT_EQ(test::texts_of(host(), ".artifact-line.artifact-none"),
            (Strings{"No IPA built yet", "No AAB built yet", "No APK built yet"}));
  EXPECT_FALSE(button("btn-build-android")->attr("disabled").has_value());
  EXPECT_EQ(button("btn-build-android")->text(), "Build AAB (Google Play)");

  // Only the state is set and no process runs, so the page can be looked at in the middle of a
  // build for as long as needed.
  ws().job(JobKind::Build).state.set(BuildState::running("build_android_release.sh"));
  host().settle();
  EXPECT_TRUE(button("btn-build-android")->attr("disabled").has_value());
  EXPECT_TRUE(button("btn-build-android-secondary")->attr("disabled").has_value());
  // The leading blank separates the words from the spinner element in front of them.
  EXPECT_EQ(button("btn-build-android")->text(), " Building AAB\u2026");
  EXPECT_NE(host().find("button.btn-build-android > span.spinner"), nullptr);
  // This button is disabled too but keeps its idle label: the name of the running script decides
  // which of the two says it is building.
  EXPECT_EQ(button("btn-build-android-secondary")->text(), "Build APK (test device)");
  EXPECT_EQ(host().find(".publish-running")->text(), "Running build_android_release.sh\u2026");

  ws().job(JobKind::Build).state.set(BuildState::running("build_apk.sh"));
  host().settle();
  EXPECT_EQ(button("btn-build-android")->text(), "Build AAB (Google Play)");
  EXPECT_EQ(button("btn-build-android-secondary")->text(), " Building APK\u2026");
  EXPECT_NE(host().find("button.btn-build-android-secondary > span.spinner.spinner-dark"), nullptr);
}

TEST_F(BuildStepTest, TheNewestAabAndItsChecks) {
  // 1572864 bytes are 1.5 times 1048576, which the page shows as "1.5 MB".
  const fs::path aab = project_dir().write("harbour_release.aab", std::string(1572864, 'a'));
  const fs::file_time_type made = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(aab, made);
  // The clock is pinned relative to the file's own time: 330 seconds are 5.5 minutes, shown as "5
  // min ago" with the half dropped. On the real clock the file would be about two hours old.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(to_system_time(made).time_since_epoch()).count() + 330;
  ScopedClock clock(now);  // five and a half minutes after the file was written
  // The view's own check of the bundle finds nothing to say; the test sets the rows.
  services().verify_aab = [](fs::path, std::string, ProjectState, BuiltFile) { return std::vector<CheckRow>{}; };
  open(PlatformType::Android);
  const auto lines = host().find_all("p.artifact-line");
  // The AAB line comes before the APK line, and both are there even when nothing is built. The
  // count is asserted first because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->attr("class"), "artifact-line");
  EXPECT_EQ(lines[0]->text(), "harbour_release.aab \u00B7 1.5 MB \u00B7 5 min ago");
  EXPECT_EQ(lines[0]->attr("title"), aab.string());
  EXPECT_EQ(lines[1]->text(), "No APK built yet");

  EXPECT_EQ(host().find("details.build-checks"), nullptr);  // no checks yet
  // Two of the three rows have failed, hence "2 problem(s)", and the list opens by itself so that
  // they are seen.
  ws().aab_checks.set({CheckRow{"Signer", "upload key", true}, CheckRow{"Package", "com.other", false},
                       CheckRow{"Version", "1.3", false}});
  host().settle();
  const ui::DomNode* details = host().find("details.build-checks");
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->attr("open").has_value());
  EXPECT_EQ(host().find("details.build-checks summary")->text(), "2 problem(s) in this build");
  EXPECT_EQ(test::texts_of(host(), "details.build-checks .check-label"), (Strings{"Signer", "Package", "Version"}));
  EXPECT_EQ(host().find("details.build-checks .check-fix"), nullptr);

  // With no failed row left, the list folds up and the summary names what was checked. The element
  // is looked up again, since the page has been rendered anew.
  ws().aab_checks.set({CheckRow{"Signer", "upload key", true}});
  host().settle();
  EXPECT_FALSE(host().find("details.build-checks")->attr("open").has_value());
  EXPECT_EQ(host().find("details.build-checks summary")->text(), "Checked: signer, identifiers, version");
}

TEST_F(BuildStepTest, TheUploadKeyRowLinksToAccountsUntilTheKeyIsSetUp) {
  open(PlatformType::Android);
  ASSERT_EQ(test::texts_of(host(), ".platform-card .check-label"), Strings{"Upload key"});
  EXPECT_EQ(host().find(".platform-card .check-detail")->text(),
            "Not set up yet \u2014 the AAB can't be signed without it");
  EXPECT_EQ(host().find(".platform-card button.check-fix")->text(), "Accounts \u2192");
  // The page is taken down before the key is set up, then mounted afresh on the same project file,
  // so the second half sees the key from the start.
  leave();

  set_up_upload_key();
  mount([] { return ui::component(BuildStep); });
  EXPECT_TRUE(test::texts_of(host(), ".platform-card .check-label").empty());
}

// The idle line says what a build would run, and never "Ready".
TEST_F(BuildStepTest, TheIdleLineClaimsOwnScriptsOnlyWhenThereAreSome) {
  // A single script is enough for the page to speak of the project's own scripts; the iOS and APK
  // ones are absent.
  project_dir().write("build_android_release.sh", "#!/bin/sh\n");
  open(PlatformType::Android);
  EXPECT_EQ(host().find(".build-status-card .publish-idle")->text(),
            "No build run yet \u2014 this project brings its own build scripts, so they are run as they are.");
}

TEST_F(BuildStepTest, ArtifactFieldsOfADioxusProjectShowOnceAPathIsSet) {
  // The Dioxus.toml is what changes the idle line: without own scripts, such a project has its
  // build scripts generated.
  project_dir().write("Dioxus.toml", "[application]\nname = \"harbour\"\n");
  open(PlatformType::IosAndroid);
  EXPECT_EQ(host().find(".build-status-card .publish-idle")->text(),
            "No build run yet \u2014 build scripts are regenerated in the project folder before each build.");
  EXPECT_TRUE(test::texts_of(host(), ".platform-card label.build-config-label").empty());
  (void)ws().change_project([](ProjectState& s) { s.android_artifact_path = "out"; });
  host().settle();
  // Only the Android path was set, so only its field shows, although the project also targets iOS.
  EXPECT_EQ(test::texts_of(host(), ".platform-card label.build-config-label"), Strings{"Built AAB"});
}

TEST_F(BuildStepTest, ShowLogOnlyOnceTheLogHasLines) {
  open(PlatformType::Android);
  EXPECT_EQ(host().find(".build-status-card button"), nullptr);
  // Putting lines into the log is enough to bring the button up; the build job itself never ran
  // and its state is untouched.
  ws().job_log(JobKind::Build).set({"\u25B6 build_apk.sh"});
  host().settle();
  ASSERT_TRUE(host().click(".build-status-card button"));
  EXPECT_EQ(host().find(".build-status-card button")->text(), "Show log");
  EXPECT_TRUE(ws().drawer_open.peek());
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::Build);
}

// The choice lives in three places, the settings file, the settings in memory and the chosen Java
// of the process, and an empty path has to clear them together.
TEST_F(BuildStepTest, ChoosingAutomaticJavaEmptiesTheSettingAndTheChoice) {
  const test::TempDir java_dir;
  const fs::path jdk = test::write_fake_jdk(java_dir, "jdk", "17.0.4", java_dir / "runs.log");
  settings().java_home = jdk.string();
  set_chosen_java_home(jdk.string());
  // Makes sure a Java was chosen to begin with; otherwise finding none at the end would prove
  // nothing.
  ASSERT_TRUE(chosen_java().has_value());
  open(PlatformType::Android);

  ws().choose_java_home("");
  EXPECT_EQ(load_settings().java_home, "");
  EXPECT_EQ(ws().settings.peek().java_home, "");
  EXPECT_FALSE(chosen_java().has_value());
}

TEST_F(BuildStepTest, TheApkButtonRunsTheProjectsOwnScript) {
  project_dir().write("build_apk.sh", "#!/bin/bash\necho \"apk from the project's own script\"\n");
  open(PlatformType::Android);
  // No upload key is set up here, and the button still works: a test APK does not wait for one.
  ASSERT_TRUE(host().click("button.btn-build-android-secondary"));
  // The drawer opens on the build log with the click itself, before the script has finished.
  EXPECT_TRUE(ws().drawer_open.peek());
  EXPECT_EQ(ws().drawer_job.peek(), JobKind::Build);
  // Waits for the phase to leave Running, whatever comes next; the comparison below then demands
  // success and prints the job's text if it got something else.
  ASSERT_TRUE(advance_until(
      [&] { return ws().job_state_now<JobKind::Build>().phase != BuildState::Phase::Running; }));
  EXPECT_EQ(ws().job_state_now<JobKind::Build>(), BuildState::finished("build_apk.sh"))
      << ws().job_state_now<JobKind::Build>().text;
  const JobLogLines& log = ws().job_log(JobKind::Build).peek();
  // Looks for a log entry equal to the whole echoed line, so the script's output must arrive
  // without a prefix or a trailing newline.
  EXPECT_NE(std::find(log.begin(), log.end(), "apk from the project's own script"), log.end());
  EXPECT_EQ(host().find(".publish-success")->text(), "build_apk.sh finished");
}

}  // namespace
}  // namespace mq
