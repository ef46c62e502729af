/*
 * Runs whole build jobs in a temporary project, with a fake Android toolchain, a fake JDK and an
 * in-memory credential store. The fixture points the process environment at the fakes before a job
 * starts. A test then fills the project folder and adjusts the inputs, and a helper drives the job
 * on a test UI host until it ends. Results are read back from the job's log, from the environment
 * a script dumped to a file and from what the fake tools recorded. The log grows from run to run,
 * so a test that looks at its first line again must replace it.
 */
#include "src/workspace/jobs/build/build_job.h"

#include <fstream>
#include <functional>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "src/core/text.h"
#include "src/imaging/image.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/jobs/build/build_scripts.h"
#include "src/workspace/mod/env_files.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "ui/executor.h"
#include "workspace/android_build/fake_android.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::FakeAndroid;
using test::ScopedEnv;
using test::slurp;
using test::TempDir;

constexpr std::string_view kOwnApkLine =
    "📌 Using your own build_apk.sh as it is — Marquelind only rewrites scripts it wrote. The App, Version and "
    "Accounts steps reach it through the environment.";

// A keyring that is locked: a lookup waits for its unlock prompt to be answered.
// The answer comes from a job posted to the UI thread's executor, so a lookup made
// on the UI thread would wait for itself; that is reported as a failure instead.
class LockedKeyring final : public platform::CredentialStore {
 public:
  // The store and the executor are held by reference and must outlive this object. It has to be
  // constructed on the thread that drives the executor, since that thread's id is captured as the
  // UI thread.
  LockedKeyring(platform::CredentialStore& unlocked, ui::Executor& ui, std::function<void()> while_locked)
      : unlocked_(unlocked), ui_(ui), while_locked_(std::move(while_locked)) {}

  Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view account) override {
    // Posting and waiting here would hang, because the thread that should run the job would be the
    // one waiting. The failure is recorded and the lookup goes on, so the test ends with a
    // message.
    if (std::this_thread::get_id() == ui_thread_) {
      ADD_FAILURE() << "the keyring was asked on the UI thread";
    } else {
      std::latch answered(1);
      // The job refers to the latch on this stack frame, which stays alive because the worker
      // waits below. The callback runs before count_down, so its checks are made while the secret
      // is still held back.
      ui_.post([&] {
        while_locked_();
        answered.count_down();
      });
      answered.wait();
    }
    return unlocked_.read_secret(service, account);
  }
  // Writing does not wait for the lock; just lookups are held up.
  Status write_secret(std::string_view service, std::string_view account, std::string_view secret) override {
    return unlocked_.write_secret(service, account, secret);
  }

 private:
  platform::CredentialStore& unlocked_;
  ui::Executor& ui_;
  std::function<void()> while_locked_;
  const std::thread::id ui_thread_ = std::this_thread::get_id();  // tests drive the executor themselves
};

// A project folder beside a fake Android toolchain and a fake JDK chosen for the
// process, with nothing of this machine's .env files or signing variables.
class BuildJob : public test::SeamResetTest {
 protected:
  BuildJob()
      : home_("HOME", fake_.home().string()),
        android_home_("ANDROID_HOME", fake_.sdk().string()),
        sdk_root_("ANDROID_SDK_ROOT", std::nullopt),
        cargo_("CARGO_HOME", (fake_.root() / "cargo").string()),
        path_("PATH", fake_.path_value()),
        java_home_("JAVA_HOME", std::nullopt),
        keystore_path_("ANDROID_KEYSTORE_PATH", std::nullopt),
        keystore_password_("ANDROID_KEYSTORE_PASSWORD", std::nullopt),
        key_alias_("ANDROID_KEY_ALIAS", std::nullopt) {
    // The fake java prints its version to stderr, as the real one does for -version. Its 17.0.10
    // is the number that java_line expects.
    const fs::path jdk = fake_.root() / "jdk";
    fake_tool(jdk / "bin/java",
              "echo 'openjdk version \"17.0.10\" 2024-01-16' >&2\necho 'OpenJDK Runtime Environment' >&2");
    // keytool is a link to the one installed on the host, so a test that needs it to run depends
    // on that path.
    fs::create_symlink("/usr/bin/keytool", jdk / "bin/keytool");
    set_chosen_java_home(jdk.string());
    // The log shows the resolved path, and the temporary folder may itself be reached through a
    // link. fs::canonical throws for a missing path, so this comes after the folder is made.
    jdk_ = fs::canonical(jdk);
    // The fake Windows interpreters, so that a .cmd or .ps1 script can run here.
    fake_tool(fake_.root() / "bin/cmd", "log cmd \"$@\"\necho 'cmd ran'");

    inputs_.project_dir = fake_.project();
    inputs_.app_name = " Notes ";
    inputs_.project_slug = "notes";
    inputs_.android_package = "dev.acme.notes";
    inputs_.version = "1.2.0";
    inputs_.android_key_alias = "notes";
    inputs_.android_version_code = 5;
  }

  // Writes an executable bash script whose prologue defines log, which joins its arguments into
  // one line of calls.log. The stream is a temporary, so the file is closed before its mode is set
  // and before anyone runs it. The root path goes between single quotes and must not contain one.
  void fake_tool(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/bash\nFAKE='" << fake_.root().string()
                        << "'\nlog() { printf '%s\\n' \"$*\" >> \"$FAKE/calls.log\"; }\n"
                        << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  // The path is relative to the project, missing folders are made, and an existing file is
  // replaced.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((fake_.project() / rel).parent_path());
    std::ofstream(fake_.project() / rel) << text;
  }

  // The project's own build_apk.sh, which records the environment it got.
  void own_apk_script() {
    // env.txt is written relative to the working directory, so script_env finds it just when the
    // job ran the script inside the project folder.
    write("build_apk.sh", "#!/bin/bash\nenv | sort > env.txt\necho \"built in $(pwd)\"\n");
  }

  std::map<std::string, std::string> script_env() const {
    std::map<std::string, std::string> env;
    const std::string text = slurp(fake_.project() / "env.txt");
    for (std::string_view line : split_lines(text)) {
      // Splitting at the first equals sign keeps later ones in the value: A=b=c gives A and b=c. A
      // line without one, such as the tail of a value with a line break, is dropped.
      const auto eq = line.find('=');
      if (eq != std::string_view::npos) env.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return env;
  }

  // Drives the job to its end on the test host and hands back its status. Its output is added to
  // log_, after the lines of earlier runs.
  Status run(std::string script) {
    return test::run_task_to_end(host_, run_build_job(inputs_, std::move(script), log_, &store_));
  }

  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      if (starts_with(line, prefix)) out.push_back(line);
    }
    return out;
  }

  // "Chosen" is expected because the constructor set the JDK as the chosen one, not through
  // JAVA_HOME, which it unsets.
  std::string java_line() const { return "☕ Java 17.0.10 (Chosen) · " + jdk_.string(); }

  // The fake toolchain must stay declared before the environment guards: members are initialized
  // in declaration order, and the guards read its paths. In the reverse order of destruction the
  // guards go first, while its folders still exist.
  FakeAndroid fake_;
  ScopedEnv home_, android_home_, sdk_root_, cargo_, path_, java_home_, keystore_path_, keystore_password_,
      key_alias_;
  platform::InMemoryCredentialStore store_;
  fs::path jdk_;
  BuildInputs inputs_;
  ui::TestHost host_;
  JobLog log_ = JobLog::in_memory();
};

TEST_F(BuildJob, OwnScriptGetsTheBuildEnvironmentInItsPrecedence) {
  own_apk_script();
  // The .env's PATH keeps /usr/bin and /bin because the script itself calls env and sort.
  write(".env", "APP_NAME=Other\nCI=0\nJAVA_HOME=/env/jdk\nPATH=/env/bin:/usr/bin:/bin\n");
  write("fastlane/.env", "APP_NAME=Fastlane\n");
  const fs::path keystore = fake_.root() / "keys/up.jks";
  fs::create_directories(keystore.parent_path());
  // The content is a dummy: the user's own script receives just the path, so nothing in this test
  // opens the keystore.
  std::ofstream(keystore) << "ks";
  inputs_.android_keystore_path = keystore.string();
  // The password is filed under an account derived from the keystore's path, so the job has to
  // work out the same account from the path in its inputs.
  ASSERT_TRUE(store_keystore_password(keystore_account(keystore), "kept-secret", store_).ok());

  const Status outcome = run("build_apk.sh");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{std::string(kOwnApkLine), java_line(),
                                                    "▶ Running build_apk.sh…",
                                                    "built in " + fake_.project().string()}));
  const auto env = script_env();
  // Both env files set APP_NAME. fastlane/.env beats .env, and .env would in turn beat the " Notes
  // " of the inputs.
  EXPECT_EQ(env.at("APP_NAME"), "Fastlane");
  EXPECT_EQ(env.at("CI"), "0");
  EXPECT_EQ(env.at("MARQUELIND"), "1");
  EXPECT_EQ(env.at("PROJECT_SLUG"), "notes");
  EXPECT_EQ(env.at("VERSION"), "1.2.0");
  EXPECT_EQ(env.at("BUILD_NUMBER"), "0");
  EXPECT_EQ(env.at("VERSION_CODE"), "5");
  EXPECT_EQ(env.at("ANDROID_PACKAGE_NAME"), "dev.acme.notes");
  // Fields left blank must be absent, not passed as empty variables, which a script could take for
  // real settings.
  EXPECT_EQ(env.count("PROVISIONING_PROFILE"), 0u);
  EXPECT_EQ(env.count("IOS_BUNDLE_ID"), 0u);
  EXPECT_EQ(env.at("ANDROID_KEYSTORE_PATH"), keystore.string());
  EXPECT_EQ(env.at("ANDROID_KEY_ALIAS"), "notes");
  EXPECT_EQ(env.at("ANDROID_KEYSTORE_PASSWORD"), "kept-secret");
  // The chosen Java wins over the .env's JAVA_HOME, and goes in front of its PATH.
  EXPECT_EQ(env.at("JAVA_HOME"), jdk_.string());
  EXPECT_EQ(env.at("PATH"), (jdk_ / "bin").string() + ":/env/bin:/usr/bin:/bin");
}

TEST_F(BuildJob, LockedKeyringLeavesTheUiThreadFree) {
  own_apk_script();
  const fs::path keystore = fake_.root() / "keys/up.jks";
  fs::create_directories(keystore.parent_path());
  std::ofstream(keystore) << "ks";
  inputs_.android_keystore_path = keystore.string();
  ASSERT_TRUE(store_keystore_password(keystore_account(keystore), "kept-secret", store_).ok());

  int ran_while_locked = 0;
  // The callback runs on the UI thread while the worker is held in the lookup. Finding no "▶" line
  // at that moment shows that the script waits for the password.
  LockedKeyring keyring(store_, host_.executor(), [&] {
    ++ran_while_locked;
    EXPECT_TRUE(lines_starting("▶").empty()) << "the build went on before the keyring answered";
  });
  const Status outcome =
      test::run_task_to_end(host_, run_build_job(inputs_, "build_apk.sh", log_, &keyring));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // One call means one lookup, made off the UI thread. A lookup on the UI thread skips the
  // callback and would leave 0, and asking twice would give 2.
  EXPECT_EQ(ran_while_locked, 1);
  // The lines come out as they do when the keyring answers at once.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{std::string(kOwnApkLine), java_line(),
                                                    "▶ Running build_apk.sh…",
                                                    "built in " + fake_.project().string()}));
  EXPECT_EQ(script_env().at("ANDROID_KEYSTORE_PASSWORD"), "kept-secret");
}

TEST_F(BuildJob, AppNameKeepsItsSpacesAndCiIsSet) {
  own_apk_script();
  ASSERT_TRUE(run("build_apk.sh").ok());
  const auto env = script_env();
  EXPECT_EQ(env.at("APP_NAME"), " Notes ");
  EXPECT_EQ(env.at("CI"), "1");
  // No keystore is configured, so the password variable must be missing, not empty.
  EXPECT_EQ(env.count("ANDROID_KEYSTORE_PASSWORD"), 0u);
}

TEST_F(BuildJob, DioxusProjectApkUsesTheBuiltInAndroidBuild) {
  // Dioxus.toml is what makes this a Dioxus project. In a folder without it the job writes no
  // build scripts.
  write("Dioxus.toml", "[application]\n");
  write("Cargo.lock", "name = \"dioxus\"\nversion = \"0.7.1\"\n");
  const Status outcome = run("build_apk.sh");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto lines = log_.lines();
  // Taking begin() + 6 from a shorter list would be undefined, so the length is asserted first.
  // Later lines come from the build itself and are not compared one by one.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"📝 Created build_ios_distribution.sh", "📝 Created build_android_release.sh",
                                      "📝 Created build_android.sh", "📝 Created build_apk.sh", java_line(),
                                      "🚀 Android debug (APK) build"}));
  // build_apk.sh exists by now, but this run wrote it. It must therefore not be taken for the
  // user's own script, and the built-in build runs in its place.
  EXPECT_TRUE(lines_starting("📌").empty());
  EXPECT_TRUE(lines_starting("▶").empty());
  EXPECT_EQ(lines.back(), "✅ APK: " + (fake_.project() / "notes-debug.apk").string());
  // The Java chosen for the build reaches Gradle.
  EXPECT_NE(fake_.gradle_env().find("JAVA_HOME=" + jdk_.string() + "\n"), std::string::npos);
}

// A cloned project file's key alias with a line break reaches the Gradle file as
// an escape inside its one-line literal; a control character in the app name
// stops the build before any script or source is written.
TEST_F(BuildJob, ProjectValuesWithControlCharactersCannotBreakTheWrittenFiles) {
  write("Dioxus.toml", "[application]\n");
  write("Cargo.lock", "name = \"dioxus\"\nversion = \"0.7.1\"\n");
  const fs::path keystore = fake_.make_keystore();
  inputs_.android_keystore_path = keystore.string();
  ASSERT_TRUE(
      store_keystore_password(keystore_account(keystore), FakeAndroid::kStorePassword, store_)
          .ok());
  inputs_.android_key_alias = "up\nload";
  // The result of the next run is discarded, since just the Gradle file it leaves behind is
  // examined.
  fake_.set_gradle_signs(false);
  (void)run("build_android_release.sh");
  const std::string gradle = slurp(fake_.gradle_dir() / "app/build.gradle.kts");
  // The C++ "\\n" is a backslash followed by n, the escape as it should stand in the Gradle file.
  // The next check looks for a real line break before "load", which would have split the literal.
  EXPECT_NE(gradle.find("    keyAlias = \"up\\nload\"\n"), std::string::npos) << gradle;
  EXPECT_EQ(gradle.find("\nload"), std::string::npos) << gradle;

  // A fresh folder is needed because the run above already left scripts in the first one, and the
  // check below expects none.
  TempDir other;
  inputs_.project_dir = other.path();
  other.write("Dioxus.toml", "[application]\n");
  // The literal is split because a \x escape takes every hex digit that follows. Written as one
  // string, \x01A would be the single character 0x1A and the name would lose its A.
  inputs_.app_name =
      "Demo\x01"
      "App";
  EXPECT_EQ(run("build_android_release.sh").error(),
            "The app name cannot go into AndroidManifest.xml: it holds the control character "
            "U+0001, which an XML "
            "file cannot hold");
  for (std::string_view name : kBuildScriptNames) EXPECT_FALSE(fs::exists(other / name)) << name;
}

TEST_F(BuildJob, TheBuiltInDebugBuildGetsNoSigningPassword) {
  write("Dioxus.toml", "[application]\n");
  write("Cargo.lock", "name = \"dioxus\"\nversion = \"0.7.1\"\n");
  write(".env", "ANDROID_KEYSTORE_PASSWORD=env-secret\nANDROID_KEY_PASSWORD=env-key-secret\n");
  const Status outcome = run("build_apk.sh");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  for (const auto& [step, env] : {std::pair{"dx build", fake_.dx_env()}, std::pair{"gradlew", fake_.gradle_env()}}) {
    // The next checks look for things that must be absent and would pass on empty text, so this
    // first proves that an environment was recorded. The added line break lets a variable on the
    // first line match too.
    ASSERT_NE(("\n" + env).find("\nANDROID_HOME="), std::string::npos) << step;
    // This one text covers both password variables of the .env, and the two checks after it catch
    // the values under any other name.
    EXPECT_EQ(env.find("PASSWORD="), std::string::npos) << step;
    EXPECT_EQ(env.find("env-secret"), std::string::npos) << step;
    EXPECT_EQ(env.find("env-key-secret"), std::string::npos) << step;
  }
}

TEST_F(BuildJob, UsersCmdScriptRunsAsItIs) {
  write("Dioxus.toml", "[application]\n");
  write("build_android_release.cmd", "@echo off\r\n");
  const Status outcome = run("build_android_release.sh");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // The .sh is still written beside the user's .cmd. The .cmd is the one that runs, and the log
  // names it.
  EXPECT_EQ(lines_starting("📝 Created build_android_release.sh").size(), 1u);
  EXPECT_EQ(lines_starting("📌"),
            std::vector<std::string>{"📌 Using your own build_android_release.cmd as it is — Marquelind only "
                                     "rewrites scripts it wrote. The App, Version and Accounts steps reach it "
                                     "through the environment."});
  EXPECT_EQ(lines_starting("▶"), std::vector<std::string>{"▶ Running build_android_release.cmd…"});
  EXPECT_EQ(log_.lines().back(), "cmd ran");
  // The fake cmd records its arguments, and its call being the last one shows that no logged tool
  // ran after it.
  EXPECT_EQ(fake_.calls().back(), "cmd /C " + (fake_.project() / "build_android_release.cmd").string());
}

TEST_F(BuildJob, UsersUnmarkedShellScriptRunsInsteadOfTheBuiltInBuild) {
  write("Dioxus.toml", "[application]\n");
  // The script lacks the "# Written by Marquelind" line, so it counts as the user's and must keep
  // its exact text.
  write("build_android_release.sh", "#!/bin/bash\necho mine\n");
  ASSERT_TRUE(run("build_android_release.sh").ok());
  EXPECT_EQ(slurp(fake_.project() / "build_android_release.sh"), "#!/bin/bash\necho mine\n");
  EXPECT_TRUE(lines_starting("📝 Created build_android_release.sh").empty());
  EXPECT_EQ(lines_starting("📌").size(), 1u);
  EXPECT_EQ(log_.lines().back(), "mine");
}

// A cloned project may link one of our marked scripts to a file elsewhere: the
// build stops before it writes anything, and a link to a script of the user's own
// is no reason to stop.
TEST_F(BuildJob, AMarkedScriptLinkedOutOfTheProjectStopsTheBuild) {
  write("Dioxus.toml", "[application]\n");
  const fs::path elsewhere = fake_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // The second line is the marker that makes this one of the scripts the job would rewrite, here
  // through the link.
  const std::string theirs = "#!/bin/bash\n# Written by Marquelind\necho theirs\n";
  std::ofstream(elsewhere / "build_android_release.sh") << theirs;
  fs::create_symlink(elsewhere / "build_android_release.sh", fake_.project() / "build_android_release.sh");

  const Status outcome = run("build_android_release.sh");
  EXPECT_EQ(outcome.error(), (fake_.project() / "build_android_release.sh").string() +
                                 " leads outside the project folder (" +
                                 (elsewhere / "build_android_release.sh").string() + "); nothing was written");
  EXPECT_EQ(slurp(elsewhere / "build_android_release.sh"), theirs);
  // An empty log and no new scripts show that the link is checked ahead of the first write and of
  // the Java lookup, not when the linked script's turn comes.
  EXPECT_TRUE(log_.lines().empty());
  for (std::string_view name : {"build_ios_distribution.sh", "build_android.sh", "build_apk.sh"}) {
    EXPECT_FALSE(fs::exists(fake_.project() / name)) << name;
  }

  // The same link to an unmarked script of the user's: the build goes on and runs it.
  std::ofstream(elsewhere / "build_android_release.sh") << "#!/bin/bash\necho mine\n";
  // The link itself did not change; its target just lost the marker. That alone turns the refusal
  // into a normal run.
  ASSERT_TRUE(run("build_android_release.sh").ok());
  EXPECT_EQ(log_.lines().back(), "mine");
}

TEST_F(BuildJob, IosIsRefusedWithoutJava) {
  write("Dioxus.toml", "[application]\n");
  const Status outcome = run("build_ios_distribution.sh");
  EXPECT_EQ(outcome.error(), "iOS builds need a Mac with Xcode.");
  // The refusal comes before Java is looked up, yet after the four scripts are written, so the iOS
  // script is there to be taken to a Mac.
  EXPECT_TRUE(lines_starting("☕").empty());
  EXPECT_EQ(lines_starting("📝").size(), 4u);
  EXPECT_TRUE(fs::exists(fake_.project() / "build_ios_distribution.sh"));
}

TEST_F(BuildJob, NonDioxusProjectWithoutScriptRunsNothing) {
  const Status outcome = run("build_android_release.sh");
  EXPECT_EQ(outcome.error(),
            "build_android_release.sh is not in the project folder. Marquelind's own build scripts build Dioxus "
            "projects, so it writes none into this one — put your own build_android_release.sh (or "
            "build_android_release.cmd, or build_android_release.ps1) there and it runs as it is, or build the "
            "app yourself and copy the .ipa or .aab into the project folder.");
  // Here, unlike for iOS, Java is reported before the refusal, and no "Created" line appears
  // because the project is not a Dioxus one.
  EXPECT_EQ(log_.lines(), std::vector<std::string>{java_line()});
}

TEST_F(BuildJob, LogoLines) {
  own_apk_script();
  RgbaImage image(1, 1);
  const fs::path logo = fake_.root() / "logo.png";
  std::ofstream(logo, std::ios::binary) << *encode_png(image);
  inputs_.logo_path = logo;

  inputs_.logo_dest = " assets/icon.png ";
  // A logo that cannot be placed does not fail the build: the job logs why, leaves the missing
  // folder alone and goes on to the script.
  ASSERT_TRUE(run("build_apk.sh").ok());
  EXPECT_EQ(log_.lines().front(), "🖼️  Logo not copied — assets/icon.png isn't a folder in this project");

  fs::create_directories(fake_.project() / "assets");
  // Without a new log front() would still return the first run's line.
  log_ = JobLog::in_memory();
  ASSERT_TRUE(run("build_apk.sh").ok());
  EXPECT_EQ(log_.lines().front(), "🖼️  Logo saved as true PNG to assets/icon.png");
  // A PNG file starts with one non-text byte followed by the letters PNG, so characters 1 to 3
  // identify the format.
  EXPECT_EQ(slurp(fake_.project() / "assets/icon.png").substr(1, 3), "PNG");

  std::ofstream(logo) << "not an image";
  log_ = JobLog::in_memory();
  ASSERT_TRUE(run("build_apk.sh").ok());
  // Just the start is compared because the rest is the reason reported for the failed conversion.
  // The script still runs and the job succeeds.
  EXPECT_TRUE(starts_with(log_.lines().front(), "⚠️  Could not encode logo as PNG: ")) << log_.lines().front();
}

TEST_F(BuildJob, FailingScriptGivesTheRunnersText) {
  // The text goes to stderr on purpose, to show that this stream reaches the log as well. The exit
  // code 3 appears in the error instead.
  write("build_apk.sh", "#!/bin/bash\necho 'error: no luck' >&2\nexit 3\n");
  EXPECT_EQ(run("build_apk.sh").error(), "build_apk.sh exited with code 3");
  EXPECT_EQ(log_.lines().back(), "error: no luck");
}

}  // namespace
}  // namespace mq
