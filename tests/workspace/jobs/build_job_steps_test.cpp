/*
 * Checks, one step at a time, how a build job turns its inputs into a command to run. Env-file
 * values, build inputs and signing data are merged into an ordered list of environment pairs. The
 * Java that was found is then added to that list, and the result goes either to a project script's
 * command or to the built-in Android build request. Key order and duplicates matter along this
 * path, so the tests compare whole lists or read the last pair of a key. The logo and own-script
 * tests cover decisions taken from paths and names.
 */
#include "src/workspace/jobs/build/build_job_steps.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The blanks are deliberate: spaces round the app name, an empty profile, a signing identity of
// two spaces and a build number of zero. The tests below rely on them to tell values that are
// passed on from values that are dropped.
BuildInputs inputs_in(const fs::path& dir) {
  BuildInputs in;
  in.project_dir = dir;
  in.app_name = " Notes ";
  in.project_slug = "notes";
  in.android_package = "dev.acme.notes";
  in.version = "1.2.0";
  in.provisioning_profile = "";
  in.signing_identity = "  ";
  in.ios_build_number = 0;
  in.android_version_code = 12;
  return in;
}

// The loop has no early exit, so the last of several pairs with one key is returned. An absent key
// gives nullopt, which the tests tell apart from a key set to an empty string.
std::optional<std::string> value_of(const EnvPairs& pairs, std::string_view key) {
  std::optional<std::string> v;
  for (const auto& [k, val] : pairs) {
    if (k == key) v = val;
  }
  return v;
}

TEST(BuildEnvironment, EnvFilesWinAndBlankValuesStayOut) {
  AndroidSigning signing;
  signing.keystore_path = fs::path("/keys/up.jks");
  signing.key_alias = "notes";
  signing.keystore_password = "secret";
  const EnvMap env_map = {{"APP_NAME", "Other"}, {"CI", "0"}, {"JAVA_HOME", "/env/jdk"}};
  const BuildEnvironment env = build_environment(inputs_in("/p"), env_map, signing, "/process/jdk");
  // Comparing the whole list checks order and absence together. APP_NAME stands there once, with
  // the env file's value instead of " Notes ". The blank profile and identity give no pair, while
  // a build number of zero is still written as "0".
  const EnvPairs expected = {
      {"APP_NAME", "Other"},
      {"CI", "0"},
      {"JAVA_HOME", "/env/jdk"},
      {"MARQUELIND", "1"},
      {"PROJECT_SLUG", "notes"},
      {"VERSION", "1.2.0"},
      {"BUILD_NUMBER", "0"},
      {"VERSION_CODE", "12"},
      {"ANDROID_PACKAGE_NAME", "dev.acme.notes"},
      {"ANDROID_KEYSTORE_PATH", "/keys/up.jks"},
      {"ANDROID_KEY_ALIAS", "notes"},
      {"ANDROID_KEYSTORE_PASSWORD", "secret"},
  };
  EXPECT_EQ(env.pairs, expected);
  EXPECT_EQ(env.java_home_hint, "/env/jdk");

  // Without the .env values: the app name with its spaces, the process's JAVA_HOME.
  const BuildEnvironment plain = build_environment(inputs_in("/p"), {}, AndroidSigning{}, "/process/jdk");
  EXPECT_EQ(value_of(plain.pairs, "APP_NAME"), " Notes ");
  EXPECT_EQ(value_of(plain.pairs, "ANDROID_KEYSTORE_PATH"), std::nullopt);
  EXPECT_EQ(value_of(plain.pairs, "ANDROID_KEYSTORE_PASSWORD"), std::nullopt);
  // An unset alias still gives a pair with an empty value, unlike the path and the password above,
  // which are left out altogether.
  EXPECT_EQ(value_of(plain.pairs, "ANDROID_KEY_ALIAS"), "");
  EXPECT_EQ(plain.java_home_hint, "/process/jdk");
}

TEST(BuildEnvironment, EmptySigningValuesInEnvFilesDoNotHideTheKnownOnes) {
  AndroidSigning signing;
  signing.keystore_path = fs::path("/keys/up.jks");
  signing.key_alias = "notes";
  signing.keystore_password = "from-keyring";
  // An empty password counts as not set, so the keyring's value must still come through, while the
  // non-empty alias "own" beats "notes". The choice is made key by key, not for the signing values
  // as a group.
  const EnvMap env_map = {{"ANDROID_KEYSTORE_PASSWORD", ""}, {"ANDROID_KEY_ALIAS", "own"}};
  const BuildEnvironment env = build_environment(inputs_in("/p"), env_map, signing, "/process/jdk");
  EXPECT_EQ(value_of(env.pairs, "ANDROID_KEYSTORE_PASSWORD"), "from-keyring");
  EXPECT_EQ(value_of(env.pairs, "ANDROID_KEY_ALIAS"), "own");
  EXPECT_EQ(value_of(env.pairs, "ANDROID_KEYSTORE_PATH"), "/keys/up.jks");
}

TEST(JavaPairs, JdkBinGoesInFrontOfThePath) {
  JavaReport report;
  report.notes = {"JAVA_HOME points at Java 8, too old for Gradle 8.10"};
  report.install = JavaInstall{"/jdk/17", "17.0.10", kJavaFromChosen, 17};
  // The notes come before the line for the Java that was picked, so the log says why a candidate
  // was passed over first.
  EXPECT_EQ(java_report_log_lines(report),
            (std::vector<std::string>{"⚠️  JAVA_HOME points at Java 8, too old for Gradle 8.10",
                                      "☕ Java 17.0.10 (Chosen) · /jdk/17"}));
  EnvPairs pairs;
  add_java_pairs(pairs, report, "/usr/bin:/bin");
  EXPECT_EQ(pairs, (EnvPairs{{"JAVA_HOME", "/jdk/17"}, {"PATH", "/jdk/17/bin:/usr/bin:/bin"}}));

  EnvPairs empty_base;
  // With no base PATH the result must not end in a colon, because an empty PATH entry means the
  // current directory.
  add_java_pairs(empty_base, report, "");
  EXPECT_EQ(value_of(empty_base, "PATH"), "/jdk/17/bin");

  // A colon separates PATH entries, so "/odd:jdk/bin" would be read as "/odd" and "jdk/bin". Such
  // a home is kept out and PATH stays as the base.
  report.install->home = "/odd:jdk";
  EnvPairs odd;
  add_java_pairs(odd, report, "/usr/bin");
  EXPECT_EQ(value_of(odd, "PATH"), "/usr/bin");

  EnvPairs none;
  // Without an install nothing is added, not even the base PATH that was passed in.
  add_java_pairs(none, JavaReport{}, "/usr/bin");
  EXPECT_TRUE(none.empty());

  EXPECT_EQ(base_path_value({{"PATH", "/env/bin"}}), "/env/bin");
}

TEST(OwnScript, ScriptsThisRunWroteAreNotTheUsers) {
  const std::vector<std::string> created = {"build_android_release.sh", "build_apk.sh"};
  EXPECT_FALSE(is_own_script(std::nullopt, "build_apk.sh", created));
  EXPECT_FALSE(is_own_script(fs::path("/p/build_apk.sh"), "build_apk.sh", created));
  EXPECT_TRUE(is_own_script(fs::path("/p/build_apk.sh"), "build_apk.sh", {}));
  // The script asked for is in the created list, but the file found is the .cmd beside it, which
  // is not. The decision therefore rests on the name of the file found.
  EXPECT_TRUE(is_own_script(fs::path("/p/build_android_release.cmd"), "build_android_release.sh", created));
  EXPECT_EQ(own_script_line("/p/build_android_release.cmd"),
            "📌 Using your own build_android_release.cmd as it is — Marquelind only rewrites scripts it "
            "wrote. The App, Version and Accounts steps reach it through the environment.");
  // Two script names qualify, and just with the second argument true and the third false. The last
  // two cases flip one argument each and lose the built-in build.
  EXPECT_TRUE(uses_builtin_android_build("build_apk.sh", true, false));
  EXPECT_TRUE(uses_builtin_android_build("build_android_release.sh", true, false));
  EXPECT_FALSE(uses_builtin_android_build("build_android.sh", true, false));
  EXPECT_FALSE(uses_builtin_android_build("build_apk.sh", false, false));
  EXPECT_FALSE(uses_builtin_android_build("build_apk.sh", true, true));
}

TEST(PlanLogo, DestinationMustBeAFolderInsideTheProject) {
  TempDir dir;
  const fs::path project = dir / "project";
  fs::create_directories(project / "assets");
  fs::create_directories(dir / "outside");
  // By its text linked/icon.png lies inside the project. The link has to be resolved to see that
  // it ends up in the folder outside.
  fs::create_directory_symlink(dir / "outside", project / "linked");
  BuildInputs in = inputs_in(project);
  // This file is not created, yet some cases below expect Convert, so planning must not depend on
  // the logo being readable.
  in.logo_path = dir / "logo.jpg";
  struct Case {
    std::string dest;
    LogoPlan::Kind kind;
  };
  // A bare file name means the project folder itself, and an absolute path is fine while it stays
  // inside. In assets/../../x.png the first step up returns to the project and the second leaves
  // it.
  const Case cases[] = {
      {" assets/icon.png ", LogoPlan::Kind::Convert},
      {"icon.png", LogoPlan::Kind::Convert},
      {"", LogoPlan::Kind::Skip},
      {"missing/icon.png", LogoPlan::Kind::NotAFolder},
      {"../outside/icon.png", LogoPlan::Kind::OutsideProject},
      {(dir / "outside/icon.png").string(), LogoPlan::Kind::OutsideProject},
      {"linked/icon.png", LogoPlan::Kind::OutsideProject},
      {"assets/../../x.png", LogoPlan::Kind::OutsideProject},
      {(project / "assets/abs.png").string(), LogoPlan::Kind::Convert},
  };
  for (const Case& c : cases) {
    in.logo_dest = c.dest;
    EXPECT_EQ(plan_logo(in).kind, c.kind) << c.dest;
  }
  in.logo_dest = "missing/icon.png";
  EXPECT_EQ(logo_skip_line(plan_logo(in)).value_or(""),
            "🖼️  Logo not copied — missing/icon.png isn't a folder in this project");
  in.logo_dest = "../x.png";
  EXPECT_EQ(logo_skip_line(plan_logo(in)).value_or(""),
            "🖼️  Logo not copied — ../x.png is outside this project folder");

  // The same destination was planned as Convert above, so the missing logo alone makes this a
  // Skip.
  in.logo_path.reset();
  in.logo_dest = "assets/icon.png";
  EXPECT_EQ(plan_logo(in).kind, LogoPlan::Kind::Skip);
}

TEST(ProjectScriptCommand, ChoosesTheInterpreterAndNamesWhatIsMissing) {
  TempDir dir;
  const BuildInputs in = inputs_in(dir.path());
  const EnvPairs pairs = {{"CI", "0"}, {"APP_NAME", "Notes"}};

  // The fourth argument picks the message for a missing script: true gives the short one, false
  // the long one that explains how to supply a script.
  EXPECT_EQ(project_script_command(in, "build_apk.sh", std::nullopt, true, pairs).error(),
            "build_apk.sh not found in project directory");
  EXPECT_EQ(project_script_command(in, "build_android_release.sh", std::nullopt, false, pairs).error(),
            "build_android_release.sh is not in the project folder. Marquelind's own build scripts build "
            "Dioxus projects, so it writes none into this one — put your own build_android_release.sh (or "
            "build_android_release.cmd, or build_android_release.ps1) there and it runs as it is, or build "
            "the app yourself and copy the .ipa or .aab into the project folder.");
  EXPECT_EQ(project_script_command(in, "build_ios_distribution.sh", dir / "build_ios_distribution.sh", true, pairs)
                .error(),
            "iOS builds need a Mac with Xcode.");

  // The request names a .sh, but the extension of the file found picks the interpreter. None of
  // these script files exist on disk, so the command is built from the path alone.
  auto cmd = project_script_command(in, "build_apk.sh", dir / "build_apk.cmd", true, pairs);
  ASSERT_TRUE(cmd.ok());
  EXPECT_EQ(cmd->argv, (std::vector<std::string>{"cmd", "/C", (dir / "build_apk.cmd").string()}));
  EXPECT_EQ(cmd->cwd, dir.path());
  EXPECT_EQ(cmd->env.at("CI"), "0");
  EXPECT_EQ(cmd->env.at("APP_NAME"), "Notes");

  auto ps = project_script_command(in, "build_apk.sh", dir / "build_apk.ps1", true, pairs);
  ASSERT_TRUE(ps.ok());
  EXPECT_EQ(ps->argv, (std::vector<std::string>{"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                                (dir / "build_apk.ps1").string()}));

  auto sh = project_script_command(in, "build_apk.sh", dir / "build_apk.sh", true, {});
  ASSERT_TRUE(sh.ok());
  // The size is asserted before argv[0] is read, and just the file name is compared because bash
  // lives in different folders on different machines.
  ASSERT_EQ(sh->argv.size(), 2u);
  EXPECT_EQ(fs::path(sh->argv[0]).filename(), "bash");
  // With no pairs given CI falls back to "1", while the explicit "0" above was kept.
  EXPECT_EQ(sh->env.at("CI"), "1");

  // The folder is not created, so the search for bash finds nothing. This stays last because the
  // case above needs the real PATH.
  ScopedEnv no_bash("PATH", (dir / "empty-bin").string());
  EXPECT_EQ(project_script_command(in, "build_android_release.sh", dir / "build_android_release.sh", true, {})
                .error(),
            "build_android_release.sh needs bash and this computer has none on PATH. Install it with the "
            "system's package manager (sudo apt install bash), put a build_android_release.cmd or "
            "build_android_release.ps1 next to it, or delete the script to let Marquelind build Android itself.");
}

TEST(AndroidBuildRequest, TakesTheLastSigningPairsAndExpandsHome) {
  ScopedEnv home("HOME", "/home/me");
  // The later keystore path replaces /old.jks, and its ~ becomes HOME, giving
  // /home/me/keys/up.jks. The env field must still hold the pairs as given, with both paths and
  // the ~ unexpanded.
  const EnvPairs pairs = {{"ANDROID_KEYSTORE_PATH", "/old.jks"},
                          {"ANDROID_KEYSTORE_PATH", "~/keys/up.jks"},
                          {"ANDROID_KEY_ALIAS", "upload"}};
  const AndroidBuildRequest r = android_build_request(inputs_in("/p"), pairs, false);
  EXPECT_EQ(r.keystore_path, fs::path("/home/me/keys/up.jks"));
  EXPECT_EQ(r.key_alias, "upload");
  EXPECT_EQ(r.env, pairs);
  EXPECT_FALSE(r.debug_apk);
  const AndroidBuildRequest none = android_build_request(inputs_in("/p"), {}, true);
  EXPECT_FALSE(none.keystore_path.has_value());
  EXPECT_EQ(none.key_alias, "");
}

}  // namespace
}  // namespace mq
