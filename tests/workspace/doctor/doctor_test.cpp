/*
 * Tests the environment check that lists what an Android or Dioxus build needs, and the fixes
 * offered for failed rows. A fixture builds a whole fake machine in a temporary folder: shell
 * scripts play rustup, dx and cargo, and environment variables point the code at them and at a
 * fake SDK. The scan tests change one part of that machine and look at the rows; the fix tests
 * extend the fixture so that scripts record their arguments, then run a fix and read the record.
 * The remaining tests cover the text helpers, most without any files.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/workspace/doctor/doctor_checks.h"
#include "src/workspace/doctor/doctor_fixes.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::make_executable;
using test::ScopedEnv;
using test::slurp;
using test::TempDir;

// Keeps the order of the rows, so comparing the result checks order as well as presence. The
// entries are views, so use them while `rows` is alive.
std::vector<std::string_view> labels(const std::vector<DoctorCheck>& rows) {
  std::vector<std::string_view> out;
  for (const DoctorCheck& row : rows) out.push_back(row.label);
  return out;
}

// Returns a pointer into `rows`, or null when the label is absent. The tests dereference it
// directly, so ask just for labels the scan is known to give for that project and platform.
const DoctorCheck* row_named(const std::vector<DoctorCheck>& rows, std::string_view label) {
  for (const DoctorCheck& row : rows) {
    if (row.label == label) return &row;
  }
  return nullptr;
}

// A machine of the test's own: fake `rustup` on PATH and `dx` under CARGO_HOME,
// each noting its run in a marker file; an Android SDK under ANDROID_HOME.
class DoctorScan : public test::SeamResetTest {
 protected:
  // The fake bin folder comes first on PATH so its programs win over installed ones, while
  // /usr/bin and /bin stay because the scripts need touch. ANDROID_SDK_ROOT gets no value, so a
  // setting on the machine running the tests can't lead the scan to another SDK.
  DoctorScan()
      : path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"),
        cargo_("CARGO_HOME", (dir_.path() / "cargo").string()),
        android_("ANDROID_HOME", (dir_.path() / "sdk").string()),
        sdk_root_("ANDROID_SDK_ROOT", std::nullopt) {
    // The fake answers the same whatever its arguments: two of the Android targets are installed,
    // which leaves armv7 and i686 as the missing ones. The fake dx lies outside the PATH folders,
    // so it is found through CARGO_HOME.
    tool("bin/rustup", "touch '{0}/rustup-ran'\necho aarch64-linux-android\necho x86_64-linux-android\n");
    tool("cargo/bin/dx", "touch '{0}/dx-ran'\necho 'dioxus 0.7.1 (abc)'\n");
    // Includes two edge cases: a dot-folder beside the NDK version, which must be skipped, and a
    // platform with a minor number, which must count as API 36.
    for (const char* folder : {"sdk/ndk/27.0.1", "sdk/ndk/.cache", "sdk/platforms/android-36.1",
                               "sdk/build-tools/35.0.0", "project"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
  }

  // The body is a format string in which {0} becomes the temporary folder, so a literal brace in a
  // script must be doubled. It is known at run time only, hence fmt::runtime. A second call with
  // the same path replaces the script, which is how tests change a tool's behaviour halfway.
  void tool(const std::string& rel, const std::string& body) const {
    make_executable(dir_.write(rel, "#!/bin/sh\n" + fmt::format(fmt::runtime(body), dir_.path().string())));
  }
  // The presence of Dioxus.toml is what makes the project a Dioxus one for the scan. It sets no
  // target_sdk, so the default of 36 applies.
  void make_dioxus() const { dir_.write("project/Dioxus.toml", "[application]\nname = \"notes\"\n"); }
  std::filesystem::path project() const { return dir_ / "project"; }
  bool ran(const char* marker) const { return std::filesystem::exists(dir_ / marker); }

  // Must stay the first member: the variables below are initialised from its path, and members are
  // built in the order they are declared. They are also destroyed in reverse, so the folder
  // outlasts them.
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv cargo_;
  ScopedEnv android_;
  ScopedEnv sdk_root_;
};

TEST_F(DoctorScan, RowsByProjectKindAndPlatform) {
  using L = std::vector<std::string_view>;
  // The order is the one the scan returns. The first two rows and the last belong to Dioxus; the
  // five in between are also given for a plain Android project.
  const L dioxus_android = {"dx matches the project", "Dioxus.toml", "Android SDK", "NDK",
                            "Target platform", "Build tools", "Java", "Rust Android targets"};
  const L plain_android = {"Android SDK", "NDK", "Target platform", "Build tools", "Java"};
  struct Case {
    bool dioxus;
    PlatformType platform;
    L rows;
  };
  for (const Case& c : {Case{true, PlatformType::Android, dioxus_android},
                        Case{true, PlatformType::IosAndroid, dioxus_android},
                        Case{true, PlatformType::Ios, {"dx matches the project"}},
                        Case{false, PlatformType::Android, plain_android},
                        Case{false, PlatformType::Ios, {}},
                        Case{false, PlatformType::Desktop, {}}}) {
    // All cases share one fixture, so the project file and the markers of the previous case must
    // go first. A leftover rustup-ran would make a later plain project look as if it had started
    // rustup. Removing a file that isn't there is no error.
    std::filesystem::remove(dir_ / "project/Dioxus.toml");
    std::filesystem::remove(dir_ / "rustup-ran");
    std::filesystem::remove(dir_ / "dx-ran");
    if (c.dioxus) make_dioxus();
    const auto rows = diagnose_environment(project(), c.platform);
    const std::string where = fmt::format("dioxus {} platform {}", c.dioxus, platform_type_text(c.platform));
    EXPECT_EQ(labels(rows), c.rows) << where;
    // Both tools are run for a Dioxus project on any of these platforms, even for iOS where no row
    // about Rust targets follows. For other projects neither may be started.
    EXPECT_EQ(ran("rustup-ran"), c.dioxus) << where;
    EXPECT_EQ(ran("dx-ran"), c.dioxus) << where;
  }
}

TEST_F(DoctorScan, FindsTheSdkPartsAndTheMissingTargets) {
  make_dioxus();
  const auto rows = diagnose_environment(project(), PlatformType::Android);
  EXPECT_EQ(row_named(rows, "NDK")->detail, "27.0.1");  // the dot-folder is not a version
  // The folder is android-36.1, so the part after the dot is ignored when looking for API 36.
  EXPECT_EQ(row_named(rows, "Target platform")->detail, "Android API 36 installed");
  EXPECT_EQ(row_named(rows, "Build tools")->detail, "35.0.0");
  EXPECT_TRUE(row_named(rows, "Android SDK")->ok);
  const DoctorCheck* targets = row_named(rows, "Rust Android targets");
  EXPECT_FALSE(targets->ok);
  EXPECT_EQ(targets->detail, "Missing: armv7-linux-androideabi, i686-linux-android");
  // The fix carries exactly the missing targets, in the order the text names them, so the button
  // installs what the row complains about.
  EXPECT_EQ(targets->fix, DoctorFix(AddRustTargets{{"armv7-linux-androideabi", "i686-linux-android"}}));
  EXPECT_EQ(row_named(rows, "dx matches the project")->detail, "dx 0.7.1");  // no Cargo.lock
}

TEST_F(DoctorScan, DxRowCases) {
  make_dioxus();
  const std::string lock = "[[package]]\nname = \"dioxus\"\nversion = \"0.6.3\"\n";
  struct Case {
    std::string dx_body;
    std::string lock;
    std::string_view label;
    bool ok;
    std::string detail;
    std::optional<DoctorFix> fix;
  };
  // The label depends on how far the check gets: without a usable dx the row is about the tool
  // itself, and once a version is known it is about the match. A script that fails counts as not
  // found, and one that prints another name is reported under that name. On a mismatch the offered
  // fix moves the project to the version of dx, here from 0.6.3 to 0.7.1, not the other way round.
  for (const Case& c : {
           Case{"exit 1", "", "Dioxus CLI (dx)", false,
                "dx not found — install it with: cargo install dioxus-cli --locked", std::nullopt},
           Case{"echo 'dxtool 2.0'", "", "Dioxus CLI (dx)", false,
                "the dx found is dxtool's, not the Dioxus CLI — install it with: cargo install dioxus-cli --locked",
                std::nullopt},
           Case{"echo 'dioxus 0.6.3'", lock, "dx matches the project", true, "dx 0.6.3 · dioxus 0.6.3",
                std::nullopt},
           Case{"echo 'dioxus 0.7.1'", lock, "dx matches the project", false,
                "dx is 0.7.1, the project uses dioxus 0.6.3 — dx refuses to bundle a different version",
                DoctorFix{UseDioxusVersion{"0.7.1"}}},
       }) {
    tool("cargo/bin/dx", c.dx_body);
    dir_.write("project/Cargo.lock", c.lock);
    const auto rows = diagnose_environment(project(), PlatformType::Ios);
    // iOS is chosen because it leaves the dx row alone in the result, so rows[0] can be used
    // below.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].group, "Tools");
    EXPECT_EQ(rows[0].label, c.label) << c.dx_body;
    EXPECT_EQ(rows[0].ok, c.ok) << c.dx_body;
    EXPECT_EQ(rows[0].detail, c.detail);
    EXPECT_EQ(rows[0].fix, c.fix) << c.dx_body;
  }
}

TEST_F(DoctorScan, MissingSdkAndRustupOfferTheirFixes) {
  make_dioxus();
  std::filesystem::remove_all(dir_ / "sdk");
  // A plain file where the SDK folder should be passes a bare existence test, so this makes sure
  // the scan asks for a folder.
  dir_.write("sdk", "a file, not a folder");
  tool("bin/rustup", "exit 1");
  const auto rows = diagnose_environment(project(), PlatformType::Android);
  const DoctorCheck* sdk = row_named(rows, "Android SDK");
  EXPECT_FALSE(sdk->ok);
  EXPECT_EQ(sdk->detail, fmt::format("Not found at {} — install Android Studio", (dir_ / "sdk").string()));
  EXPECT_EQ(sdk->fix, DoctorFix(OpenAndroidStudio{}));
  EXPECT_EQ(row_named(rows, "NDK")->detail, "Missing — SDK Manager → SDK Tools → NDK (Side by side)");
  // When rustup fails, nothing is known to be installed, so the fix lists all targets.
  EXPECT_EQ(row_named(rows, "Rust Android targets")->fix,
            DoctorFix(AddRustTargets{{std::begin(kRustAndroidTargets), std::end(kRustAndroidTargets)}}));
}

TEST(AndroidTomlIssues, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string toml;
    V issues;
  };
  // In the long case target_sdk appears twice and the last value counts: 35 is reported and 30 is
  // not. The commented-out line and the key under [web] add no complaint, and the CR LF endings
  // don't hide the section header.
  for (const Case& c : {
           Case{"[android]\ntarget_sdk = \"34\"\n", {}},  // quoted: unreadable, no complaint
           Case{"[android]\ntarget_sdk = 34\n", {"target_sdk = 34 — Google Play requires 36 for updates"}},
           Case{"[android]\ntarget_sdk = 36\n", {}},
           Case{"[android] # comment\ntarget_sdk = 34\n", {}},  // not the section
           Case{"[android]\r\npermissions = [\"CAMERA\"]\r\nmin_sdk_version = 24\ntarget_sdk_version = 33\n"
                "# target_sdk = 1\ntarget_sdk = 30\ntarget_sdk = 35\n[web]\nmin_sdk_version = 1\n",
                {"permissions = [...] is rejected by dx 0.7.10 (INTERNET is added anyway)",
                 "min_sdk_version is ignored by dx 0.7 — it's min_sdk",
                 "target_sdk_version is ignored by dx 0.7 — it's target_sdk",
                 "target_sdk = 35 — Google Play requires 36 for updates"}},
       }) {
    EXPECT_EQ(android_toml_issues(c.toml), c.issues) << c.toml;
  }
}

TEST(TargetApiLevel, FromDioxusTomlOrGradle) {
  struct Case {
    bool dioxus;
    std::vector<std::pair<std::string, std::string>> files;
    std::uint32_t level;
  };
  // 36 is the fallback whenever no number can be read. In a Dioxus.toml the search goes on past a
  // quoted value, so "34" followed by 35 gives 35. In Gradle the first targetSdk line settles it:
  // a version catalog reference there gives 36 although 30 follows. A file in app/ without the key
  // also ends the search, so the 30 in the root file is not used, and 99999999999 doesn't fit in
  // 32 bits.
  for (const Case& c : {
           Case{true, {{"Dioxus.toml", "[android]\ntarget_sdk = 34\n"}}, 34},
           Case{true, {{"Dioxus.toml", "[android]\ntarget_sdk = \"34\"\ntarget_sdk = 35\n"}}, 35},
           Case{true, {{"Dioxus.toml", "[android]\ntarget_sdk = \"34\"\n"}}, 36},
           Case{false, {{"app/build.gradle", "  targetSdkVersion 34\n"}}, 34},
           Case{false, {{"app/build.gradle.kts", "targetSdk = libs.versions.target.get()\ntargetSdk = 30\n"}}, 36},
           Case{false, {{"app/build.gradle.kts", "minSdk = 24\n"}, {"build.gradle", "targetSdk 30\n"}}, 36},
           Case{false, {{"build.gradle", "targetSdk 99999999999\n"}}, 36},
           Case{false, {}, 36},
       }) {
    TempDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    EXPECT_EQ(target_api_level(dir.path(), c.dioxus), c.level)
        << (c.files.empty() ? "" : c.files[0].second);
  }
}

TEST_F(DoctorScan, TargetPlatformFolderMatching) {
  std::filesystem::remove_all(dir_ / "sdk/platforms");
  // android-361 begins with "android-36" but is another level. With android-36.1 accepted above,
  // the number must be followed by a dot or the end of the name.
  std::filesystem::create_directories(dir_ / "sdk/platforms/android-361");
  const auto rows = diagnose_environment(project(), PlatformType::Android);
  EXPECT_EQ(row_named(rows, "Target platform")->detail, "API 36 missing — SDK Manager → SDK Platforms");
}

TEST(DoctorHelpers, FirstDigitRunAndRecommendedJava) {
  EXPECT_EQ(first_digit_run("targetSdkVersion 34 // 35"), "34");
  EXPECT_EQ(first_digit_run("none"), "");
  struct Case {
    std::uint32_t major, minor, java;
  };
  // The change from 17 to 21 lies between 8.4 and 8.5. The pair is compared major first: 7.2 stays
  // at 17 and 9.9 gives 21.
  for (const Case& c : {Case{8, 4, 17}, Case{8, 5, 21}, Case{9, 9, 21}, Case{7, 2, 17}}) {
    EXPECT_EQ(recommended_java(c.major, c.minor), c.java) << c.major << "." << c.minor;
  }
}

// Fake `rustup` and `cargo` that note their arguments and folder, then answer as told.
class DoctorFixes : public DoctorScan {
 protected:
  // Every run appends its working folder and arguments as one line to the file `calls`, then
  // `ending` decides the output and exit code. Because the file grows, a test with several runs
  // has to delete it in between.
  void answer(const std::string& name, const std::string& ending) const {
    tool("bin/" + name, "echo \"$PWD $*\" >> '{0}/calls'\n" + ending);
  }
  std::string calls() const { return slurp(dir_ / "calls"); }
};

TEST_F(DoctorFixes, InstallsRustTargetsInOrder) {
  answer("rustup", "exit 0");
  const auto done = apply_doctor_fix(project(), AddRustTargets{{"aarch64-linux-android", "i686-linux-android"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "Installed aarch64-linux-android, i686-linux-android");
  // Both targets must be in a single rustup call. The leading blank separates the arguments from
  // the recorded folder, which is not checked here.
  EXPECT_NE(calls().find(" target add aarch64-linux-android i686-linux-android\n"), std::string::npos) << calls();
}

TEST_F(DoctorFixes, DioxusSwitchRunsCargoInTheProjectAndReportsItsLastErrorLine) {
  struct Case {
    std::string ending;
    std::string failure;  // empty: success
  };
  // The error text is drawn from what cargo wrote: the "error:" line beats the noise before it,
  // blank lines at the end are skipped, and a silent failure still gives the word "failed" so the
  // message isn't empty.
  for (const Case& c : {Case{"exit 0", ""}, Case{"echo noise >&2\necho 'error: foo' >&2\nexit 101", "error: foo"},
                        Case{"exit 1", "failed"}, Case{"printf 'error: x\\n\\n' >&2\nexit 1", "error: x"}}) {
    std::filesystem::remove(dir_ / "calls");
    answer("cargo", c.ending);
    const auto done = apply_doctor_fix(project(), UseDioxusVersion{"0.7.1"});
    // An exact match, so it proves that cargo ran once and inside the project folder, where it
    // finds the Cargo.lock to update.
    EXPECT_EQ(calls(), project().string() + " update -p dioxus --precise 0.7.1\n");
    if (c.ending == "exit 0") {
      ASSERT_TRUE(done);
      EXPECT_EQ(*done, "Project now uses dioxus 0.7.1 (Cargo.lock updated — commit it)");
    } else {
      ASSERT_FALSE(done) << c.ending;
      EXPECT_EQ(done.error(), c.failure) << c.ending;
    }
  }
}

// A failed tool is shown by the line that says what went wrong, never by a frame
// of its stack trace.
TEST(FixFailureLine, NamesTheErrorNotTheBacktrace) {
  struct Case {
    std::string output;
    std::string line;
  };
  // A line that reports an error or panic wins even when more output follows, such as frames or
  // the note about RUST_BACKTRACE. Without one, the last line that is neither blank nor part of a
  // stack trace is taken: the third case goes back past "at ./x.rs:1", "15: <unknown>" and "14:
  // main" to the mirror message. If nothing is left, the answer is "failed".
  const Case cases[] = {
      {"   Updating crates.io index\nerror: failed to select a version for `dioxus`\n  15: <unknown>\n",
       "error: failed to select a version for `dioxus`"},
      {"thread 'main' panicked at src/main.rs:3:5:\nboom\nstack backtrace:\n   0: rust_begin_unwind\n"
       "  15: <unknown>\nnote: run with `RUST_BACKTRACE=full` for a verbose backtrace.\n",
       "thread 'main' panicked at src/main.rs:3:5:"},
      {"downloading\ncould not reach the mirror\n  14: main\n  15: <unknown>\n      at ./x.rs:1\n\n",
       "could not reach the mirror"},
      {"FATAL: disk full\n", "FATAL: disk full"},
      {"\n\n", "failed"},
      {"  15: <unknown>\n", "failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_failure_line(c.output), c.line) << c.output;
}

TEST_F(DoctorFixes, MissingProgramIsReportedNotCrashed) {
  // Narrows PATH to the fake folder, which loses its rustup on the next line. With /usr/bin still
  // listed, a rustup installed there would be run for real.
  ScopedEnv only_bin("PATH", (dir_ / "bin").string());
  std::filesystem::remove(dir_ / "bin/rustup");
  const auto done = apply_doctor_fix(project(), AddRustTargets{{"aarch64-linux-android"}});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("program not found"), std::string::npos) << done.error();
}

TEST_F(DoctorFixes, RewritesDioxusToml) {
  dir_.write("project/Dioxus.toml", "[android]\nmin_sdk_version = 24\ntarget_sdk = 34\n");
  const auto done = apply_doctor_fix(project(), FixDioxusToml{});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "Dioxus.toml updated");
  // The renamed key keeps its 24, and target_sdk is raised from 34 to 36. No compile_sdk appears,
  // because that line is written just when an old target_sdk_version is converted.
  EXPECT_EQ(slurp(project() / "Dioxus.toml"), "[android]\nmin_sdk = 24\ntarget_sdk = 36\n");
}

TEST_F(DoctorFixes, DioxusTomlMissingOrLinkedOutsideIsRefused) {
  EXPECT_FALSE(apply_doctor_fix(project(), FixDioxusToml{}));
  const auto outside = dir_.write("outside.toml", "[android]\ntarget_sdk = 34\n");
  // The link lies in the project but its target does not. Writing through it would change a file
  // the user never opened as part of this project, so the fix refuses and the target must keep its
  // text.
  std::filesystem::create_symlink(outside, project() / "Dioxus.toml");
  EXPECT_FALSE(apply_doctor_fix(project(), FixDioxusToml{}));
  EXPECT_EQ(slurp(outside), "[android]\ntarget_sdk = 34\n");
}

TEST_F(DoctorFixes, AndroidStudioStartedOrNotFound) {
  // HOME and PATH both lead into the temporary folder, so an Android Studio in the home folder or
  // on the PATH of the machine running the tests is neither found nor started.
  ScopedEnv home("HOME", (dir_ / "home").string());
  ScopedEnv only_bin("PATH", (dir_ / "bin").string());
  const auto missing = apply_doctor_fix(project(), OpenAndroidStudio{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Android Studio not found — install it from https://developer.android.com/studio");

  // Creating the script is the one change between the two calls, so the lookup must happen anew
  // each time. It runs despite the narrowed PATH because its first line names /bin/sh in full and
  // exit is built into the shell.
  tool("home/android-studio/bin/studio.sh", "exit 0");
  const auto opened = apply_doctor_fix(project(), OpenAndroidStudio{});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "Android Studio opened — use More Actions → SDK Manager");
}

// Labels with a version take it from the fix itself, so the button names what will be applied.
TEST(DoctorFixLabels, Table) {
  EXPECT_EQ(fix_button_label(AddRustTargets{}), "Install");
  EXPECT_EQ(fix_button_label(UseDioxusVersion{"0.7.1"}), "Use Dioxus 0.7.1");
  EXPECT_EQ(fix_button_label(OpenAndroidStudio{}), "Open Android Studio");
  EXPECT_EQ(fix_button_label(FixDioxusToml{}), "Fix Dioxus.toml");
  EXPECT_EQ(fix_button_label(UseJava{"", 17}), "Use Java 17");
}

}  // namespace
}  // namespace mq
