// Runs the generated Android scripts against the fake toolchain, with values that
// would break a script that did not quote them.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "src/workspace/jobs/build/build_scripts.h"
#include "support/temp_dir.h"
#include "workspace/android_build/fake_android.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::FakeAndroid;
using test::slurp;

// Holds the characters that are special in XML (&, <, > and both quotes) and in the shell ($(),
// backticks and the backslash). If either command were run, it would leave a file named pwned.
constexpr std::string_view kHostileName = "Tom & \"Jerry's\" <App> $(touch pwned) `touch pwned` \\ /";
// The five XML characters become entities, while the shell's characters must arrive unchanged,
// neither expanded nor doubled.
constexpr std::string_view kEscapedLabel =
    "android:label=\"Tom &amp; &quot;Jerry&apos;s&quot; &lt;App&gt; $(touch pwned) `touch pwned` \\ /\"";

BuildInputs inputs_for(const FakeAndroid& fake) {
  BuildInputs in;
  in.project_dir = fake.project();
  in.app_name = std::string(kHostileName);
  in.project_slug = fake.slug();
  in.android_package = "dev.acme.notes";
  in.ios_bundle_id = "dev.acme.notes";
  in.version = "2.3.4";
  in.android_key_alias = "upload";
  in.android_version_code = 42;
  return in;
}

// HOME and PATH are set after the caller's variables, so the fakes win over anything passed in.
// The working directory is the project, which is where a stray touch would leave its file. A
// script that exits with an error still returns its output; the expectation here fails just when
// bash could not be run.
platform::ProcessOutput run_script(const FakeAndroid& fake, std::string_view name,
                                   std::map<std::string, std::optional<std::string>> env = {}) {
  platform::ProcessSpec spec{{"bash", (fake.project() / name).string()}};
  spec.cwd = fake.project();
  spec.env = std::move(env);
  spec.env["HOME"] = fake.home().string();
  spec.env["PATH"] = (fake.root() / "cargo/bin").string() + ":" + fake.path_value();
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(*r) : platform::ProcessOutput{};
}

bool has_call(const FakeAndroid& fake, std::string_view prefix) {
  for (const std::string& call : fake.calls()) {
    // rfind with position 0 tries a match at the start alone, which makes it a prefix test.
    // Callers leave off the tail of a call where it holds file paths.
    if (call.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(GeneratedScripts, DebugApkScriptBuildsAndSignsWithTheDebugKey) {
  FakeAndroid fake;
  const fs::path p = fake.project();
  std::ofstream(p / "Dioxus.toml") << "[application]\nname = \"notes\"\n";
  // One density gets an icon of the project's own, which has to replace the generated one further
  // down.
  fs::create_directories(p / "manual_assets/android_icons/mipmap-hdpi");
  std::ofstream(p / "manual_assets/android_icons/mipmap-hdpi/ic_launcher.png") << "mine";
  ASSERT_EQ(write_build_scripts(inputs_for(fake))->size(), 4u);

  const platform::ProcessOutput out = run_script(fake, "build_apk.sh");
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  // The fake dx generates its project under com.example.Notes, so the script has to notice this
  // and put the configured package in its place.
  EXPECT_NE(out.out.find("⚠️  Incorrect package name detected (com.example.Notes)."), std::string::npos);
  EXPECT_NE(out.out.find("📦 APK copied to: ./notes-debug.apk"), std::string::npos) << out.out;
  EXPECT_TRUE(fs::exists(p / "notes-debug.apk"));
  EXPECT_FALSE(fs::exists(p / "pwned"));

  const fs::path g = fake.gradle_dir();
  EXPECT_NE(slurp(g / "app/src/main/AndroidManifest.xml").find(kEscapedLabel), std::string::npos)
      << slurp(g / "app/src/main/AndroidManifest.xml");
  EXPECT_NE(slurp(g / "app/build.gradle.kts").find("applicationId = \"dev.acme.notes\""), std::string::npos);
  // The whole file is compared: the package line is rewritten and the rest is left as it was.
  EXPECT_EQ(slurp(g / "app/src/main/kotlin/dev/dioxus/main/MainActivity.kt"),
            "package dev.acme.notes\n\nclass MainActivity\n");
  EXPECT_EQ(slurp(g / "app/src/main/res/mipmap-hdpi/ic_launcher.png"), "mine");
  // The generated .webp has to go, since two files for one resource name in a folder clash. The
  // adaptive icon has to go too, because newer Android versions would prefer it to the project's
  // PNG.
  EXPECT_FALSE(fs::exists(g / "app/src/main/res/mipmap-hdpi/ic_launcher.webp"));
  EXPECT_FALSE(fs::exists(g / "app/src/main/res/mipmap-anydpi-v26/ic_launcher.xml"));
  EXPECT_TRUE(has_call(fake, "gradlew clean assembleDebug --configuration-cache"));
  EXPECT_TRUE(has_call(fake, "zipalign -v -p 4 "));
  // The debug keystore is looked up under HOME, which run_script points at the fake's folder and
  // not at the developer's own.
  EXPECT_TRUE(has_call(fake, "apksigner sign --ks " + (fake.home() / ".android/debug.keystore").string() +
                                 " --ks-pass pass:android --key-pass pass:android --out "));
}

TEST(GeneratedScripts, ReleaseScriptSignsWithTheUploadKeyFromTheEnvironment) {
  FakeAndroid fake;
  const fs::path p = fake.project();
  // The version starts as 3 and "0.9" so that the later comparison can show it was replaced by the
  // 42 and "2.3.4" of the inputs.
  std::ofstream(p / "Dioxus.toml") << "[bundle.android]\nversion_code = 3\nversion_name = \"0.9\"\n";
  std::ofstream(p / "Cargo.lock") << "[[package]]\nname = \"dioxus\"\nversion = \"0.7.1\"\n";
  ASSERT_EQ(write_build_scripts(inputs_for(fake))->size(), 4u);
  const fs::path keystore = fake.make_keystore();

  // Without signing values the script stops before building.
  const platform::ProcessOutput unsigned_run = run_script(fake, "build_android_release.sh");
  EXPECT_EQ(unsigned_run.status.code, 1);
  EXPECT_NE(unsigned_run.out.find("❌ Android signing is not set up."), std::string::npos);

  const platform::ProcessOutput out =
      run_script(fake, "build_android_release.sh",
                 {{"ANDROID_KEYSTORE_PATH", keystore.string()},
                  {"ANDROID_KEYSTORE_PASSWORD", FakeAndroid::kStorePassword},
                  {"ANDROID_KEY_ALIAS", "upload"}});
  ASSERT_TRUE(out.status.success()) << out.out << out.err;
  EXPECT_NE(out.out.find("✅ Signature Verified!"), std::string::npos) << out.out;
  EXPECT_TRUE(fs::exists(p / "notes_release.aab"));
  EXPECT_FALSE(fs::exists(p / "pwned"));
  // Comparing the whole file shows that the two values changed while the table header and the
  // order of the lines stayed.
  EXPECT_EQ(slurp(p / "Dioxus.toml"), "[bundle.android]\nversion_code = 42\nversion_name = \"2.3.4\"\n");

  const std::string gradle = slurp(fake.gradle_dir() / "app/build.gradle.kts");
  EXPECT_NE(gradle.find("versionCode = 42"), std::string::npos);
  EXPECT_NE(gradle.find("versionName = \"2.3.4\""), std::string::npos);
  EXPECT_NE(gradle.find("storeFile = file(\"" + keystore.string() + "\")"), std::string::npos) << gradle;
  EXPECT_NE(gradle.find("signingConfig = signingConfigs.getByName(\"release\")"), std::string::npos);
  // The keystore's path is written into the Gradle file, but its password must not be, because
  // that file stays on disk in the project.
  EXPECT_EQ(gradle.find(FakeAndroid::kStorePassword), std::string::npos);
  EXPECT_NE(slurp(fake.gradle_dir() / "app/src/main/AndroidManifest.xml").find(kEscapedLabel), std::string::npos);

  // A dx that disagrees with the project's Dioxus version stops the script.
  fake.set_dx_version("dioxus 0.7.0");
  const platform::ProcessOutput mismatch = run_script(
      fake, "build_android_release.sh",
      {{"ANDROID_KEYSTORE_PATH", keystore.string()}, {"ANDROID_KEYSTORE_PASSWORD", FakeAndroid::kStorePassword}});
  EXPECT_EQ(mismatch.status.code, 1);
  EXPECT_NE(mismatch.out.find("❌ dx is 0.7.0 but this project uses dioxus 0.7.1 — they must match."),
            std::string::npos)
      << mismatch.out;
}

}  // namespace
}  // namespace mq
