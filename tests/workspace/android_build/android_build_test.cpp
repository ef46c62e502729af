#include "src/workspace/android_build/android_build.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "support/temp_dir.h"
#include "workspace/android_build/fake_android.h"
#include "workspace/jobs/task_runner.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::FakeAndroid;
using test::ScopedEnv;
using test::slurp;

// Lines the fake tools print; the build's own lines are everything else.
bool is_tool_output(std::string_view line) {
  // The prefixes are matched at the start of a line, so the build's own "📦 dx bundle …" and "
  // (dx build exited …" are not taken for tool output. A new kind of line from the fake tools has
  // to be added here, or it counts as the build's own and breaks the exact comparisons and counts
  // below.
  return starts_with(line, "dx: ") || starts_with(line, "error: ") || starts_with(line, "> Task") ||
         line == "BUILD SUCCESSFUL";
}

// A fake toolchain with the environment pointing at it, a test host and a log.
class Rig {
 public:
  Rig()
      : home_("HOME", fake_.home().string()),
        android_home_("ANDROID_HOME", fake_.sdk().string()),
        sdk_root_("ANDROID_SDK_ROOT", std::nullopt),
        cargo_("CARGO_HOME", (fake_.root() / "cargo").string()),
        path_("PATH", fake_.path_value()) {
    // These values differ from the 42 and 2.3.4 of request(), so a test can tell a patched
    // Dioxus.toml from an untouched one.
    write("Dioxus.toml", "[bundle.android]\nversion_code = 3\nversion_name = \"0.9\"\n");
    // The dx version is compared with this locked 0.7.1; the mismatch rows of the failure table
    // depend on it.
    write("Cargo.lock", "[[package]]\nname = \"dioxus\"\nversion = \"0.7.1\"\n");
    // This folder is what makes the build log its "Icons replaced" line, which the expected line
    // lists and counts include.
    write("manual_assets/android_icons/mipmap-hdpi/ic_launcher.png", "mine");
  }

  void write(const std::string& rel, const std::string& text) {
    // An ofstream doesn't create missing folders; without this the write would fail silently.
    fs::create_directories((fake_.project() / rel).parent_path());
    std::ofstream(fake_.project() / rel) << text;
  }

  // The smallest request that builds as a debug APK. With debug false it still lacks a keystore
  // and password, which signed_request() or the caller has to add.
  AndroidBuildRequest request(bool debug) const {
    AndroidBuildRequest r;
    r.project_dir = fake_.project();
    // The & and < have to be escaped in the Android manifest, which the release test checks.
    r.app_name = "Tom & Jerry <3";
    r.project_slug = "notes";
    r.android_package = "dev.acme.notes";
    r.version = "2.3.4";
    r.android_version_code = 42;
    r.debug_apk = debug;
    return r;
  }

  AndroidBuildRequest signed_request(const fs::path& keystore) const {
    AndroidBuildRequest r = request(false);
    r.keystore_path = keystore;
    r.key_alias = "upload";
    // The password travels only in these pairs; the request has no other field set with it.
    r.env = {{"ANDROID_KEYSTORE_PATH", keystore.string()},
             {"ANDROID_KEY_ALIAS", "upload"},
             {"ANDROID_KEYSTORE_PASSWORD", FakeAndroid::kStorePassword}};
    return r;
  }

  // Runs the task on host_ until it finishes, so callers can look at files and calls right away.
  // Builds of one rig share log_, so its lines have to be compared before a second build starts.
  Result<fs::path> build(AndroidBuildRequest r) { return test::run_task_to_end(host_, build_android(std::move(r), log_)); }

  std::vector<std::string> own_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      if (!is_tool_output(line)) out.push_back(line);
    }
    return out;
  }

  // Matching by prefix lets a test leave out arguments it can't predict, and lets a bare tool name
  // such as "apksigner" stand for any call to that tool when its absence is checked.
  bool called(std::string_view prefix) const {
    for (const std::string& call : fake_.calls()) {
      if (starts_with(call, prefix)) return true;
    }
    return false;
  }

  // Members are initialised in the order they are declared, and the environment values are
  // computed from fake_, so fake_ has to stay first. It is also destroyed last, after the
  // ScopedEnv members.
  FakeAndroid fake_;
  ScopedEnv home_, android_home_, sdk_root_, cargo_, path_;
  ui::TestHost host_;
  JobLog log_ = JobLog::in_memory();
};

// GoogleTest constructs the fixture anew for each test, so each one starts with a fresh project,
// environment and log.
class AndroidBuild : public ::testing::Test, protected Rig {};

TEST_F(AndroidBuild, ReleaseLeavesASignedBundleAndPatchedProject) {
  const fs::path keystore = fake_.make_keystore();
  const auto result = build(signed_request(keystore));
  ASSERT_TRUE(result.ok()) << result.error();
  const fs::path aab = fake_.project() / "notes_release.aab";
  EXPECT_EQ(*result, aab);
  EXPECT_TRUE(fs::is_regular_file(aab));
  // Comparing the whole list pins the order of the steps and also fails on an extra line of the
  // build's own.
  EXPECT_EQ(own_lines(), (std::vector<std::string>{
                             "🚀 Android release (AAB) build",
                             "   SDK " + fake_.sdk().string() + " · NDK 27.0.12077973",
                             "🧹 Cleaning the previous Android build…",
                             "📦 dx bundle --platform android --release",
                             "🎨 Icons replaced with manual_assets/android_icons",
                             "🔧 dev.acme.notes · version 2.3.4 (42)",
                             "🏗️  Gradle bundleRelease",
                             "✅ Signed AAB: " + aab.string(),
                         }));
  const auto lines = log_.lines();
  // A tool's "error: " line is passed on to the log, yet does not by itself fail a build that goes
  // on to produce its bundle.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "error: resource mipmap/ic_launcher duplicated"), lines.end());

  const fs::path g = fake_.gradle_dir();
  const std::string gradle = slurp(g / "app/build.gradle.kts");
  EXPECT_NE(gradle.find("applicationId = \"dev.acme.notes\""), std::string::npos);
  EXPECT_NE(gradle.find("versionCode = 42"), std::string::npos);
  EXPECT_NE(gradle.find("versionName = \"2.3.4\""), std::string::npos);
  // The Gradle file names the keystore but must not contain its password, which reaches Gradle
  // through the environment checked further down.
  EXPECT_NE(gradle.find("storeFile = file(\"" + keystore.string() + "\")"), std::string::npos);
  EXPECT_EQ(gradle.find(FakeAndroid::kStorePassword), std::string::npos);
  EXPECT_NE(slurp(g / "app/src/main/AndroidManifest.xml").find("android:label=\"Tom &amp; Jerry &lt;3\""),
            std::string::npos);
  // Only the package line follows the new name; the source file stays in its generated
  // dev/dioxus/main folder.
  EXPECT_EQ(slurp(g / "app/src/main/kotlin/dev/dioxus/main/MainActivity.kt"), "package dev.acme.notes\n\nclass MainActivity\n");
  EXPECT_EQ(slurp(fake_.project() / "Dioxus.toml"), "[bundle.android]\nversion_code = 42\nversion_name = \"2.3.4\"\n");

  // The added newline lets a search for "\nNAME=value\n" match the first variable too, and keeps
  // it from matching the tail of a longer name.
  const std::string env = "\n" + fake_.gradle_env();
  EXPECT_NE(env.find("\nANDROID_HOME=" + fake_.sdk().string() + "\n"), std::string::npos);
  EXPECT_NE(env.find("\nANDROID_NDK_HOME=" + (fake_.sdk() / "ndk/27.0.12077973").string() + "\n"), std::string::npos);
  EXPECT_NE(env.find("\nCI=1\n"), std::string::npos);
  EXPECT_NE(env.find(std::string("\nANDROID_KEYSTORE_PASSWORD=") + FakeAndroid::kStorePassword + "\n"), std::string::npos);
  EXPECT_NE(("\n" + fake_.dx_env()).find(std::string("\nANDROID_KEYSTORE_PASSWORD=") + FakeAndroid::kStorePassword + "\n"),
            std::string::npos);
  EXPECT_TRUE(called("dx bundle --platform android --release"));
  EXPECT_TRUE(called("gradlew bundleRelease"));

  // A second build replaces the earlier bundle.
  const auto before = fs::last_write_time(aab);
  // Moving the file's time back makes the comparison independent of clock resolution. If the first
  // bundle is from 12:00 it now says 11:00; a replaced bundle is from about 12:00 and passes, one
  // left in place stays at 11:00 and fails.
  fs::last_write_time(aab, before - std::chrono::hours(1));
  ASSERT_TRUE(build(signed_request(keystore)).ok());
  EXPECT_GT(fs::last_write_time(aab), before - std::chrono::hours(1));
}

TEST_F(AndroidBuild, DebugApkIsAlignedAndSignedWithTheDebugKey) {
  // The upload key's passwords are at hand, from the build's pairs and this
  // process's environment, but a debug build signs with the debug key only.
  AndroidBuildRequest debug = request(true);
  debug.env = {{"ANDROID_KEYSTORE_PASSWORD", FakeAndroid::kStorePassword}, {"ANDROID_KEY_PASSWORD", "key-secret-2"}};
  // The same variable has another value here than in the request's pairs, so a leaked key-secret-2
  // or key-secret-3 tells which source it came from.
  ScopedEnv own_password("ANDROID_KEY_PASSWORD", "key-secret-3");
  const auto result = build(std::move(debug));
  ASSERT_TRUE(result.ok()) << result.error();
  const fs::path apk = fake_.project() / "notes-debug.apk";
  EXPECT_EQ(*result, apk);
  EXPECT_TRUE(fs::is_regular_file(apk));
  // A debug APK still runs dx with --release; only the Gradle task is the debug one. The package
  // line carries no version, since that is set for release builds.
  EXPECT_EQ(own_lines(), (std::vector<std::string>{
                             "🚀 Android debug (APK) build",
                             "   SDK " + fake_.sdk().string() + " · NDK 27.0.12077973",
                             "🧹 Cleaning the previous Android build…",
                             "📦 dx build --platform android --release",
                             "🎨 Icons replaced with manual_assets/android_icons",
                             "🔧 dev.acme.notes",
                             "🏗️  Gradle assembleDebug",
                             "✍️  Aligned and signed with the debug key",
                             "✅ APK: " + apk.string(),
                         }));
  const fs::path built = fake_.gradle_dir() / "app/build/outputs/apk/debug/app-debug.apk";
  const fs::path aligned = built.parent_path() / "app-aligned.apk";
  EXPECT_TRUE(called("gradlew clean assembleDebug"));
  EXPECT_TRUE(called("zipalign -p 4 " + built.string() + " " + aligned.string()));
  // The signed APK goes to a hidden part file in the project folder first. The prefix stops at
  // ".part-" because the rest of that name is not fixed.
  const std::string sign_prefix = "apksigner sign --ks " + (fake_.home() / ".android/debug.keystore").string() +
                                  " --ks-pass pass:android --key-pass pass:android --out " +
                                  fake_.project().string() + "/.notes-debug.apk.part-";
  EXPECT_TRUE(called(sign_prefix)) << sign_prefix;
  // The aligned APK is an intermediate file and has to be gone once signing is done.
  EXPECT_FALSE(fs::exists(aligned));
  for (const auto& [step, env] : {std::pair{"dx build", fake_.dx_env()}, std::pair{"gradlew", fake_.gradle_env()}}) {
    // An empty recording would pass the searches below without proving anything, so each step must
    // first show a variable it is known to receive.
    ASSERT_NE(("\n" + env).find("\nANDROID_HOME="), std::string::npos) << step;
    // Both names and values are searched, so a password handed on under a different variable name
    // is found as well.
    for (const char* secret : {"ANDROID_KEYSTORE_PASSWORD=", "ANDROID_KEY_PASSWORD=", FakeAndroid::kStorePassword,
                               "key-secret-2", "key-secret-3"}) {
      EXPECT_EQ(env.find(secret), std::string::npos) << step << " got " << secret;
    }
  }
  // The Dioxus.toml of the project is a release build's business.
  EXPECT_EQ(slurp(fake_.project() / "Dioxus.toml"), "[bundle.android]\nversion_code = 3\nversion_name = \"0.9\"\n");
}

TEST_F(AndroidBuild, WithoutDebugKeystoreGradlesApkIsCopiedAsItIs) {
  // The fake home comes with a debug keystore; removing it is what makes the build skip aligning
  // and signing.
  fs::remove(fake_.home() / ".android/debug.keystore");
  const auto result = build(request(true));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto lines = own_lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "✍️  Aligned and signed with the debug key"), lines.end());
  EXPECT_EQ(slurp(*result), slurp(fake_.gradle_dir() / "app/build/outputs/apk/debug/app-debug.apk"));
  EXPECT_FALSE(called("apksigner"));
}

// Here dx exits with 1 but has generated the project, so the build logs the code and goes on. The
// "dx stopped early" row below has the same exit code without a project, and that does end the
// build.
TEST_F(AndroidBuild, DxFailingAfterGeneratingTheProjectIsNotTheEnd) {
  fake_.set_dx_exit(1);
  const auto result = build(request(true));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto lines = own_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "   (dx build exited with code 1 — continuing, the Gradle project is fixed and rebuilt below)"),
            lines.end());
}

TEST(AndroidBuildFailures, Table) {
  struct Case {
    std::string label;
    std::function<void(FakeAndroid&)> arrange;
    // Requests and expected errors are functions because their paths lie in the rig's temporary
    // folder, which doesn't exist until the case runs.
    std::function<AndroidBuildRequest(const Rig&)> request;
    std::function<std::string(const FakeAndroid&)> error;
    std::size_t lines_before;  // the build's own lines logged before the failure
  };
  auto debug = [](const Rig& t) { return t.request(true); };
  // A release with a keystore file at `rel` (made when `make`) and that password.
  auto release_with = [](std::string rel, bool make, std::string password) {
    // The captures are copies, as this lambda is called long after release_with has returned.
    return [rel, make, password](const Rig& t) {
      const fs::path keystore = t.fake_.root() / rel;
      if (make) {
        fs::create_directories(keystore.parent_path());
        std::ofstream(keystore) << "not really a keystore";
      }
      AndroidBuildRequest r = t.request(false);
      r.keystore_path = keystore;
      // The name is given twice on purpose: the later pair has to win. In the "no password" row
      // that is the empty one, so "old" must not count as a password.
      r.env = {{"ANDROID_KEYSTORE_PASSWORD", "old"}, {"ANDROID_KEYSTORE_PASSWORD", password}};
      return r;
    };
  };
  auto text = [](std::string t) { return [t](const FakeAndroid&) { return t; }; };
  // The counts show how far a build got. 0 is a refusal before the heading; 2 is the heading and
  // the SDK line, so nothing was cleaned yet. 7 is a release that got through heading, SDK,
  // cleaning, dx, icons, package and Gradle, and lacks only the final "Signed AAB" line.
  const Case cases[] = {
      {"no NDK", [](FakeAndroid& f) { fs::remove_all(f.sdk() / "ndk"); }, debug,
       [](const FakeAndroid& f) {
         return "Android NDK not found in " + (f.sdk() / "ndk").string() +
                " — install it in Android Studio: SDK Manager → SDK Tools → NDK (Side by side).";
       },
       0},
      {"dx missing", [](FakeAndroid& f) { fs::remove(f.root() / "cargo/bin/dx"); }, debug,
       text("dx not found — install it with: cargo install dioxus-cli --locked"), 2},
      {"another dx", [](FakeAndroid& f) { f.set_dx_version("dx-helper 1.0\n"); }, debug,
       text("the dx found is dx-helper's, not the Dioxus CLI — install it with: cargo install dioxus-cli --locked"), 2},
      {"version mismatch", [](FakeAndroid& f) { f.set_dx_version("dioxus 0.7.0 (abc)"); }, debug,
       text("dx is 0.7.0 but this project uses dioxus 0.7.1 — the Doctor above can switch the project to 0.7.0."), 2},
      {"rc is another version", [](FakeAndroid& f) { f.set_dx_version("dioxus 0.7.1-rc.0"); }, debug,
       text("dx is 0.7.1-rc.0 but this project uses dioxus 0.7.1 — the Doctor above can switch the project to "
            "0.7.1-rc.0."),
       2},
      {"no password", [](FakeAndroid&) {}, release_with("keys/dummy.jks", true, ""),
       text("Android signing is not set up — Accounts → Android upload key (the password stays in your system's "
            "password store)."),
       2},
      {"missing keystore", [](FakeAndroid&) {}, release_with("keys/gone.jks", false, "pw"),
       [](const FakeAndroid& f) { return "Keystore not found: " + (f.root() / "keys/gone.jks").string(); }, 2},
      {"dx stopped early",
       [](FakeAndroid& f) {
         f.set_dx_generates(false);
         f.set_dx_exit(1);
       },
       debug, text("dx stopped before generating the Android project — see its error above."), 5},
      {"unsigned bundle", [](FakeAndroid& f) { f.set_gradle_signs(false); }, release_with("keys/dummy.jks", true, "pw"),
       [](const FakeAndroid& f) {
         return (f.project() / "notes_release.aab").string() + " was built but its signature doesn't verify";
       },
       7},
      {"unsafe slug", [](FakeAndroid&) {},
       [](const Rig& t) {
         AndroidBuildRequest r = t.request(true);
         r.project_slug = "../x";
         return r;
       },
       text("Project Slug \"../x\" can't name a build folder — use only letters, digits, \".\", \"_\" and \"-\" "
            "(App step)."),
       0},
      {"package that carries code", [](FakeAndroid&) {},
       [](const Rig& t) {
         // Pasted into applicationId = "…", this value would close the string after dev.acme.x,
         // run the exec call as a statement of the build script, and open a new string to absorb
         // the leftover quote.
         AndroidBuildRequest r = t.request(true);
         r.android_package = "dev.acme.x\"; Runtime.getRuntime().exec(\"id\"); val q = \"";
         return r;
       },
       text(std::string(kAndroidPackageRule)), 0},
      {"no package at all", [](FakeAndroid&) {},
       [](const Rig& t) {
         AndroidBuildRequest r = t.request(true);
         r.android_package.clear();
         return r;
       },
       text(std::string(kAndroidPackageRule)), 0},
  };
  for (const Case& c : cases) {
    // The order matters: arrange changes the toolchain, the request may then create a keystore in
    // it, and the build comes last.
    Rig rig;
    c.arrange(rig.fake_);
    const auto result = rig.build(c.request(rig));
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.error(rig.fake_)) << c.label;
    EXPECT_EQ(rig.own_lines().size(), c.lines_before) << c.label;
  }
}

// Links out that the clean cannot have removed: ones `dx` leaves in the project it
// generates (here copied from its template), and the finished file's own name.
TEST(AndroidBuildContainment, ALinkOutAnywhereTheBuildWritesStopsItBeforeTheFirstWrite) {
  struct Case {
    std::string label;
    std::string entry;   // below the fake's root: the template for dx, or the project
    std::string target;  // below the outside folder
    std::string written; // the path the error names, below the project
    std::string reached; // where it leads, below the outside folder
  };
  const std::string gen = "target/dx/notes/release/android/app/app/src/main/";
  const Case cases[] = {
      {"icon folder", "template/app/src/main/res/mipmap-hdpi", "res", gen + "res/mipmap-hdpi/ic_launcher.webp",
       "res/ic_launcher.webp"},
      {"sources folder", "template/app/src/main/kotlin", "kotlin", gen + "kotlin/MainActivity.kt",
       "kotlin/MainActivity.kt"},
      {"finished file", "project/notes-debug.apk", "victim.apk", "notes-debug.apk", "victim.apk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    const fs::path root = rig.fake_.root();
    const fs::path outside = root / "outside";
    // The Kotlin file holds a package line that the repair would rewrite if it followed the link,
    // so a write through it shows up as changed text.
    const std::map<std::string, std::string> theirs = {
        {"res/ic_launcher.webp", "their icon"},
        {"kotlin/MainActivity.kt", "package com.example.Notes\n"},
        {"victim.apk", "their apk"},
    };
    for (const auto& [rel, text] : theirs) {
      fs::create_directories((outside / rel).parent_path());
      std::ofstream(outside / rel) << text;
    }
    // create_symlink fails when the name is taken, so the template's own folder has to go first.
    // For the finished file nothing is there, and remove_all accepts that.
    fs::remove_all(root / c.entry);
    fs::create_symlink(outside / c.target, root / c.entry);

    const auto result = rig.build(rig.request(true));
    ASSERT_FALSE(result.ok());
    // The error gives the project path as requested but the destination with its links resolved,
    // hence canonical() for the outside folder only.
    EXPECT_EQ(result.error(), (rig.fake_.project() / c.written).string() + " leads outside the project folder (" +
                                  (fs::canonical(outside) / c.reached).string() + "); nothing was written");
    for (const auto& [rel, text] : theirs) EXPECT_EQ(slurp(outside / rel), text) << rel;
    if (c.label != "finished file") {
      // Nothing of the repair was made: not the icons, not the Gradle file.
      EXPECT_NE(slurp(rig.fake_.gradle_dir() / "app/build.gradle.kts").find("com.example.Notes"), std::string::npos);
      EXPECT_FALSE(rig.called("gradlew"));
    }
  }
}

// A bundle that fails the signature check makes the build fail, but the file is kept under its
// final name, so its presence is no proof of success.
TEST(AndroidBuildFailures, UnsignedBundleStaysInTheProjectFolder) {
  Rig rig;
  rig.fake_.set_gradle_signs(false);
  const fs::path keystore = rig.fake_.root() / "dummy.jks";
  std::ofstream(keystore) << "x";
  AndroidBuildRequest r = rig.request(false);
  r.keystore_path = keystore;
  r.env = {{"ANDROID_KEYSTORE_PASSWORD", "pw"}};
  ASSERT_FALSE(rig.build(r).ok());
  EXPECT_TRUE(fs::is_regular_file(rig.fake_.project() / "notes_release.aab"));
}

}  // namespace
}  // namespace mq
