// A fake Android toolchain for build tests: a home folder with an Android SDK (an
// NDK folder and build tools with fake zipalign and apksigner), a fake `dx` that
// generates a Gradle project with a fake `gradlew`, fake `open`/`xdg-open`, and a
// `sed` that takes the Mac's `sed -i ''`. Every fake appends its command line to
// calls.log; `dx` and `gradlew` also keep the environment they got. The real keytool and jarsigner do the signing.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "src/core/text.h"
#include "support/temp_dir.h"

namespace mq::test {

// Shell scripts on disk stand in for the toolchain, and they steer themselves by small files under
// root_ that they read each time they run. A setter therefore takes effect on the next run, even
// after the constructor has written the scripts. A build first runs dx in project(), which copies
// the template into gradle_dir(); the gradlew placed there then runs in that folder and leaves its
// output below it. calls(), dx_env() and gradle_env() read back what the scripts recorded.
class FakeAndroid {
 public:
  // make_keystore() protects both store and key with this value. The fake gradlew opens the store
  // with ANDROID_KEYSTORE_PASSWORD, so a signed build needs that variable set to the same value.
  static constexpr const char* kStorePassword = "store-secret-1";

  // The slug must not be empty, because write_template() splits it after its first character.
  explicit FakeAndroid(std::string slug = "notes") : slug_(std::move(slug)) {
    namespace fs = std::filesystem;
    home_ = root_ / "home";
    sdk_ = home_ / "Library/Android/sdk";
    project_ = root_ / "project";
    // Two NDK versions, so that a lookup has to choose between them.
    fs::create_directories(sdk_ / "ndk/26.1.10909125");
    fs::create_directories(sdk_ / "ndk/27.0.12077973");
    fs::create_directories(home_ / ".android");
    fs::create_directories(project_);
    root_.write("home/.android/debug.keystore", "debug keystore");
    // The older build tools fail with exit 9 and log nothing, so a build that picks 34.0.0 over
    // 35.0.0 shows up as a failed step.
    tool("home/Library/Android/sdk/build-tools/34.0.0/zipalign", "exit 9");
    // The empty loop leaves the last argument in `last`, and `${@: -2:1}` is the one before it:
    // `zipalign -f 4 a.apk b.apk` copies a.apk to b.apk.
    tool("home/Library/Android/sdk/build-tools/35.0.0/zipalign",
         "log zipalign \"$@\"\nfor last; do :; done\ncp \"${@: -2:1}\" \"$last\"");
    // The input must be the last argument, after `--out`: `sign --out b.apk a.apk` ends with
    // out=b.apk and last=a.apk, and copies a.apk to b.apk. Subcommands other than `sign` are
    // logged and succeed.
    tool("home/Library/Android/sdk/build-tools/35.0.0/apksigner",
         "log apksigner \"$@\"\n"
         "if [ \"$1\" = sign ]; then\n"
         "  while [ $# -gt 0 ]; do if [ \"$1\" = --out ]; then out=$2; shift; fi; last=$1; shift; done\n"
         "  cp \"$last\" \"$out\"\nfi");
    // This folder is not part of path_value(); dx is found when CARGO_HOME points to `cargo` under
    // root().
    tool("cargo/bin/dx", dx_script());
    tool("bin/open", "log open \"$@\"");
    tool("bin/xdg-open", "log xdg-open \"$@\"");
    // `${2-x}` yields x when no argument follows, so a trailing `-i` is not taken for `-i ''`. The
    // absolute /bin/sed keeps the script from calling itself through PATH.
    tool("bin/sed",
         "args=()\nwhile [ $# -gt 0 ]; do\n"
         "  if [ \"$1\" = -i ] && [ \"${2-x}\" = \"\" ]; then args+=(-i); shift 2; continue; fi\n"
         "  args+=(\"$1\"); shift\ndone\nexec /bin/sed \"${args[@]}\"");
    // Written without tool(), since the text brings its own first line and log function; the fake
    // dx makes its copy executable.
    root_.write("gradlew", gradlew_script());
    write_template();
    set_dx_version("dioxus 0.7.1 (3bd1a6f)");
    // Only the existence of this file counts, not its content.
    root_.write("dx_generates", "");
    // The fake gradlew zips this folder into the bundle and the debug APK, which gives jarsigner a
    // real archive with entries to sign.
    root_.write("payload/classes.dex", "dex");
    root_.write("payload/resources.arsc", "res");
  }

  const std::filesystem::path& root() const { return root_.path(); }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& sdk() const { return sdk_; }
  const std::filesystem::path& project() const { return project_; }
  const std::string& slug() const { return slug_; }
  // Must match the folder `G` in dx_script(). That one is relative, so dx has to run with
  // project() as its working directory.
  std::filesystem::path gradle_dir() const {
    return project_ / "target/dx" / slug_ / "release/android/app";
  }

  // The fake dx's answer to --version, its exit code, whether it writes the project.
  void set_dx_version(const std::string& text) const { root_.write("dx_version", text); }
  // With no dx_exit file the script exits with 0. The code is applied after the project has been
  // copied, so a failing dx can still leave a full project behind; `--version` ignores it.
  void set_dx_exit(int code) const { root_.write("dx_exit", std::to_string(code)); }
  // Switching this off stops further copying but does not remove a project that an earlier run
  // generated.
  void set_dx_generates(bool yes) const {
    if (yes) {
      root_.write("dx_generates", "");
    } else {
      std::filesystem::remove(root_ / "dx_generates");
    }
  }
  // The marker is inverted: its presence means unsigned, so a fresh fixture signs its bundles.
  void set_gradle_signs(bool yes) const {
    if (yes) {
      std::filesystem::remove(root_ / "gradle_unsigned");
    } else {
      root_.write("gradle_unsigned", "");
    }
  }

  // An upload keystore made by the real keytool (alias "upload").
  std::filesystem::path make_keystore() const {
    const std::filesystem::path ks = root_ / "keys/upload.jks";
    std::filesystem::create_directories(ks.parent_path());
    // The `:env` forms make keytool read the password from the named variable, which keeps it off
    // the command line, and `-dname` spares the questions keytool would ask. Call this once per
    // fixture, as keytool refuses an alias that is already in the store.
    platform::ProcessSpec spec{{"keytool", "-genkeypair", "-keystore", ks.string(), "-alias", "upload",
                                "-keyalg", "RSA", "-keysize", "2048", "-validity", "2", "-storepass:env",
                                "MQ_TEST_PASS", "-keypass:env", "MQ_TEST_PASS", "-dname", "CN=Test"}};
    spec.env["MQ_TEST_PASS"] = kStorePassword;
    auto r = platform::run_process(spec);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Output is read only if the process ran; otherwise the start error is shown.
    EXPECT_TRUE(r.ok() && r->status.success()) << (r.ok() ? r->err + r->out : r.error());
    return ks;
  }

  // The command lines the fakes saw, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    const std::string text = slurp(root_ / "calls.log");
    for (std::string_view line : split_lines(text)) out.emplace_back(line);
    return out;
  }
  // The environments the last `dx` build and Gradle run got, as `env | sort` lines.
  std::string dx_env() const { return slurp(root_ / "dx_env.txt"); }
  std::string gradle_env() const { return slurp(root_ / "gradle_env.txt"); }

  // PATH with the fakes first, then the system's tools.
  std::string path_value() const { return (root_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"; }

 private:
  // The log function comes before the body, so each body can use `log` and `$FAKE`. The
  // permissions call adds the execute bit.
  void tool(const std::string& rel, const std::string& body) const {
    const auto path = root_.write(rel, "#!/bin/bash\n" + log_function() + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // The root path is written into the script, so logging works whatever environment or working
  // directory the build passes on. `$*` joins the arguments with blanks, so the log does not show
  // where one argument ends and the next begins.
  std::string log_function() const {
    return "FAKE='" + root_.path().string() + "'\nlog() { printf '%s\\n' \"$*\" >> \"$FAKE/calls.log\"; }\n";
  }

  // `--version` leaves before the environment is saved, so dx_env.txt keeps that of the last build
  // run. The duplicated-resource line goes to stderr even when the exit code is 0, so that text
  // alone does not mean failure.
  std::string dx_script() const {
    return "log dx \"$@\"\n"
           "if [ \"$1\" = --version ]; then cat \"$FAKE/dx_version\"; exit 0; fi\n"
           "env | sort > \"$FAKE/dx_env.txt\"\n"
           "echo \"dx: building $*\"\n"
           "if [ -e \"$FAKE/dx_generates\" ]; then\n"
           "  G=\"target/dx/" + slug_ + "/release/android/app\"\n"
           "  mkdir -p \"$G\"\n"
           "  cp -R \"$FAKE/template/.\" \"$G/\"\n"
           "  cp \"$FAKE/gradlew\" \"$G/gradlew\"\n"
           "  chmod +x \"$G/gradlew\"\n"
           "fi\n"
           "echo 'error: resource mipmap/ic_launcher duplicated' >&2\n"
           "exit \"$(cat \"$FAKE/dx_exit\" 2>/dev/null || echo 0)\"";
  }

  // The blanks around `$*` let a task match only as a whole word: `--no-daemon bundleRelease`
  // matches, `:app:bundleRelease` does not. Signing reads storeFile and keyAlias back from
  // app/build.gradle.kts, so it depends on the block add_release_signing() writes; if jarsigner
  // fails, the script ends with 7 before the success line.
  std::string gradlew_script() const {
    return "#!/bin/bash\n" + log_function() +
           "log gradlew \"$@\"\n"
           "env | sort > \"$FAKE/gradle_env.txt\"\n"
           "echo \"> Task :app:$*\"\n"
           "case \" $* \" in\n"
           "  *' bundleRelease '*)\n"
           "    out=app/build/outputs/bundle/release; mkdir -p \"$out\"\n"
           "    (cd \"$FAKE/payload\" && zip -qr - .) > \"$out/app-release.aab\"\n"
           "    if [ ! -e \"$FAKE/gradle_unsigned\" ]; then\n"
           "      ks=$(sed -n 's/.*storeFile = file(\"\\(.*\\)\").*/\\1/p' app/build.gradle.kts)\n"
           "      alias=$(sed -n 's/.*keyAlias = \"\\(.*\\)\".*/\\1/p' app/build.gradle.kts)\n"
           "      jarsigner -keystore \"$ks\" -storepass:env ANDROID_KEYSTORE_PASSWORD \"$out/app-release.aab\" "
           "\"$alias\" > /dev/null || exit 7\n"
           "    fi ;;\n"
           "  *' assembleDebug '*)\n"
           "    out=app/build/outputs/apk/debug; mkdir -p \"$out\"\n"
           "    (cd \"$FAKE/payload\" && zip -qr - .) > \"$out/app-debug.apk\" ;;\n"
           "esac\n"
           "echo 'BUILD SUCCESSFUL'\n";
  }

  // Slug "notes" gives "com.example.Notes", the same name dx_default_package() returns, so the
  // package replacement finds it in these files.
  void write_template() const {
    const std::string pkg = "com.example." + std::string(1, static_cast<char>(std::toupper(slug_[0]))) +
                            slug_.substr(1);
    root_.write("template/app/build.gradle.kts",
                "android {\n"
                "    namespace = \"" + pkg + "\"\n"
                "    defaultConfig {\n"
                "        applicationId = \"" + pkg + "\"\n"
                "        targetSdk = 36\n"
                "        versionCode = 1\n"
                "        versionName = \"0.1.0\"\n"
                "    }\n"
                "    buildTypes {\n"
                "        getByName(\"release\") {\n"
                "            isMinifyEnabled = false\n"
                "        }\n"
                "    }\n"
                "}\n");
    root_.write("template/app/src/main/AndroidManifest.xml",
                "<manifest>\n  <application android:label=\"@string/app_name\" android:icon=\"@mipmap/ic_launcher\">\n"
                "  </application>\n</manifest>\n");
    // The folder does not follow the package line, so a repair has to go by the file's text and
    // not its path.
    root_.write("template/app/src/main/kotlin/dev/dioxus/main/MainActivity.kt",
                "package " + pkg + "\n\nclass MainActivity\n");
    // These two have the names that apply_manual_icons() removes when the project brings its own
    // icons.
    root_.write("template/app/src/main/res/mipmap-hdpi/ic_launcher.webp", "generated");
    root_.write("template/app/src/main/res/mipmap-anydpi-v26/ic_launcher.xml", "adaptive");
  }

  // The const setters write only into this folder; the members themselves stay as the constructor
  // left them.
  TempDir root_;
  std::string slug_;
  std::filesystem::path home_, sdk_, project_;
};

}  // namespace mq::test
