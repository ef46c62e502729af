/*
 * Runs the build tool against small shell scripts in a temporary project folder and checks both
 * its answer and what it leaves in the project file. The fixture holds an in-memory project state,
 * and a change to it reaches the tool only once save() has written it to the folder. The scripts
 * stand for real builds: they dump their environment, print text or drop an artifact, so the tests
 * can see what the tool passed in and what it picked up. Signing secrets are followed from the
 * settings and credential store through the script's environment to the log, where they must
 * arrive masked.
 */
#include "src/workspace/mcp/build_tool.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "platform/credentials.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/java/java_discovery.h"
#include "workspace/mcp/mcp_home.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// A text that appears nowhere else in the test data, so a search for it in an answer can find
// nothing but the password itself.
constexpr std::string_view kPassword = "kept-secret-42";

// A project that is not a Dioxus app, so that its own scripts run: an upload
// keystore in the settings with its password in the credential store.
class BuildTool : public test::McpHome {
 protected:
  // The base class is constructed before this member, so dir can already be used in the
  // initialiser.
  fs::path folder = dir / "apps" / "notes";
  fs::path keystore;
  platform::InMemoryCredentialStore store;

  void SetUp() override {
    keystore = dir.write("keys/upload.jks", "jks");
    // The account name is derived from the keystore's path, so the same path has to go into the
    // settings below for the two to belong together.
    ASSERT_TRUE(store_keystore_password(keystore_account(keystore), kPassword, store).ok());
    Settings settings = load_settings();
    settings.android_keystore_path = keystore.string();
    settings.apple_identity = "Apple Distribution: Notes";
    ASSERT_TRUE(save_settings(settings).ok());

    state.app_name = "Notes";
    state.project_slug = "notes";
    state.ios_bundle_id = "dev.acme.notes";
    state.android_bundle_id = "dev.acme.notes";
    state.version = "1.2.0";
    // The two numbers differ so that an answer which swaps the iOS and the Android one can't pass.
    state.ios_build_number = 3;
    state.android_version_code = 5;
    state.provisioning_profile = "Notes App Store";
    fs::create_directories(folder);
    save();
  }

  // A failed assertion inside a helper ends the helper, not the test that called it; the failure
  // is still recorded.
  void save() { ASSERT_TRUE(save_project_state(folder, state).ok()); }
  // Reads from disk and not from the state member, which the tool can't update.
  ProjectState saved() const { return load_project_state(folder); }

  // The body goes below the shebang line, so a marker comment passed in the body lands on the
  // script's second line. The table tests count on a repeated name replacing the earlier script.
  void script(const std::string& name, const std::string& body) {
    dir.write("apps/notes/" + name, "#!/bin/bash\n" + body + "\n");
  }

  // Hands the tool the in-memory credential store, so a test can decide what the store holds or
  // make it fail.
  ToolResult call(const McpJson& arguments) { return build_tool(arguments, store); }
  ToolResult build(std::string_view target) {
    return call(McpJson{{"project", folder.string()}, {"target", target}});
  }

  // Reads back the env.txt that a script wrote. Each line is cut at its first '=', so "A=b=c"
  // gives A the value "b=c"; a line without '=' is skipped, and for a repeated name the first
  // value stays.
  std::map<std::string, std::string> dumped_env() const {
    std::map<std::string, std::string> env;
    const std::string text = test::slurp(folder / "env.txt");
    for (std::string_view line : split_lines(text)) {
      const auto eq = line.find('=');
      if (eq != std::string_view::npos) env.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return env;
  }

  ProjectState state = default_project_state();
};

// The empty object has neither argument and is answered with the project error, which fixes the
// order of the checks. A blank target counts as absent, " ipa " is trimmed before it is quoted,
// and "IOS" is refused because the match respects case.
TEST_F(BuildTool, ArgumentsAreCheckedFirst) {
  struct Case {
    McpJson arguments;
    std::string error;
  };
  const Case cases[] = {
      {McpJson::object(), "project is required"},
      {McpJson{{"target", "apk"}}, "project is required"},
      {McpJson{{"project", folder.string()}}, "target is required"},
      {McpJson{{"project", folder.string()}, {"target", "  "}}, "target is required"},
      {McpJson{{"project", folder.string()}, {"target", "IOS"}}, "target is ios, aab or apk, not IOS"},
      {McpJson{{"project", folder.string()}, {"target", " ipa "}}, "target is ios, aab or apk, not ipa"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.arguments).error(), c.error) << c.arguments.dump();
}

// Each script would leave env.txt behind if it ran, so the missing file shows that the tool
// stopped before starting one.
TEST_F(BuildTool, BlockersAnswerTheirTextAndRunNothing) {
  script("build_apk.sh", "env > env.txt");
  script("build_android_release.sh", "env > env.txt");
  script("build_ios_distribution.sh", "env > env.txt");
  const ProjectState good = state;
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing; what they change
    // comes in by reference.
    void (*change)(ProjectState&, Settings&, platform::InMemoryCredentialStore&);
    std::string target;
    std::string error;
  };
  // Each row spoils one precondition of an otherwise complete setup. In the last row the store
  // itself fails, and the answer is the same text that tells the user to set up the upload key.
  const Case cases[] = {
      {[](ProjectState& s, Settings&, platform::InMemoryCredentialStore&) { s.app_name = " "; }, "apk",
       "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the App step."},
      {[](ProjectState& s, Settings&, platform::InMemoryCredentialStore&) { s.version = "1.2.x"; }, "aab",
       "Set a valid version (e.g. 1.2.0) in the Version step."},
      {[](ProjectState&, Settings& settings, platform::InMemoryCredentialStore&) { settings.apple_identity = ""; },
       "ios", "Apple Identity and Provisioning Profile are required for iOS. Set them in the Accounts step."},
      {[](ProjectState&, Settings&, platform::InMemoryCredentialStore& st) { st.set_failure("locked"); }, "aab",
       "The Android upload key isn't set up. Choose or create it in the Accounts step, under Android upload "
       "key."},
  };
  for (const Case& c : cases) {
    state = good;
    Settings settings = load_settings();
    const Settings kept = settings;
    // The change touches only local copies of the state and the settings, so both must be saved
    // before the build call to have an effect.
    c.change(state, settings, store);
    save();
    ASSERT_TRUE(save_settings(settings).ok());
    // Taken after save(), so the comparison further down covers the build call alone and not the
    // change the case made.
    const std::string before = test::slurp(project_state_path(folder));

    EXPECT_EQ(build(c.target).error(), c.error);
    EXPECT_FALSE(fs::exists(folder / "env.txt")) << c.target;
    EXPECT_EQ(test::slurp(project_state_path(folder)), before);
    // Settings and store outlive the pass, so they are put back here; otherwise the emptied Apple
    // identity or the locked store would block the next case too. The state is reset at the top of
    // the loop instead.
    ASSERT_TRUE(save_settings(kept).ok());
    store.set_failure(std::nullopt);
  }
}

// The spaces around the target also show that a padded name is accepted. The script sends its
// environment and the artifact to files, which leaves a single line of its own for the log.
TEST_F(BuildTool, OwnApkScriptGetsTheBuildEnvironment) {
  script("build_apk.sh",
         "env | sort > env.txt\n"
         "echo \"building $PROJECT_SLUG $VERSION\"\n"
         "echo apk > notes-debug.apk");
  auto answer = build(" apk ");
  ASSERT_TRUE(answer.ok()) << answer.error();

  // at() throws for a missing name, so a variable that was not passed fails the test just like a
  // wrong value.
  const auto env = dumped_env();
  EXPECT_EQ(env.at("MARQUELIND"), "1");
  EXPECT_EQ(env.at("CI"), "1");
  EXPECT_EQ(env.at("APP_NAME"), "Notes");
  EXPECT_EQ(env.at("VERSION"), "1.2.0");
  EXPECT_EQ(env.at("BUILD_NUMBER"), "3");
  EXPECT_EQ(env.at("VERSION_CODE"), "5");
  EXPECT_EQ(env.at("ANDROID_PACKAGE_NAME"), "dev.acme.notes");
  EXPECT_EQ(env.at("ANDROID_KEYSTORE_PATH"), keystore.string());
  EXPECT_EQ(env.at("ANDROID_KEYSTORE_PASSWORD"), kPassword);  // the child gets it; the answer never

  EXPECT_EQ((*answer)["built"], (folder / "notes-debug.apk").string());
  // An apk build leaves both numbers as they were set up, 5 and 3.
  EXPECT_EQ((*answer)["numbers"],
            (McpJson{{"next_android_version_code", 5}, {"next_ios_build_number", 3}}));
  const std::vector<std::string> log = (*answer)["log"];
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(starts_with(log.front(), "📌 Using your own build_apk.sh")) << log.front();
  EXPECT_EQ(log.back(), "building notes 1.2.0");
  // The run notice stands directly before the script's one line of output, so it is second from
  // the end.
  EXPECT_EQ(log[log.size() - 2], "▶ Running build_apk.sh…");
  EXPECT_EQ(saved().android_version_code, 5u);
}

TEST_F(BuildTool, ReleaseBuildsRaiseTheNumberOnlyForMarquelindScripts) {
  // The script prints the password it got: the answer shows it hidden.
  const std::string body =
      "echo \"signing with $ANDROID_KEYSTORE_PASSWORD\"\necho aab > notes_release.aab";
  struct Case {
    std::string marker;
    bool auto_increment;
    std::uint32_t next;
  };
  // The number goes from 5 to 6 only in the first row, where the script carries the marker and
  // auto-increment is on. Taking away either one leaves it at 5.
  const Case cases[] = {{"# Written by Marquelind before each build\n", true, 6},
                        {"", true, 5},
                        {"# Written by Marquelind before each build\n", false, 5}};
  for (const Case& c : cases) {
    state.auto_increment_build = c.auto_increment;
    // The first case saves 6, so the code goes back to 5 before each pass to give every row the
    // same start.
    state.android_version_code = 5;
    save();
    script("build_android_release.sh", c.marker + body);
    auto answer = build("aab");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["numbers"]["next_android_version_code"], c.next) << c.marker << c.auto_increment;
    // A bundle build concerns the Android number; the iOS one stays at 3 even when the other goes
    // up.
    EXPECT_EQ((*answer)["numbers"]["next_ios_build_number"], 3);
    EXPECT_EQ(saved().android_version_code, c.next);
    EXPECT_EQ((*answer)["built"], (folder / "notes_release.aab").string());
    EXPECT_EQ((*answer)["log"].back(), "signing with ********");
    // Searches the whole answer and not just the log, so the password can't hide in another
    // member.
    EXPECT_EQ(answer->dump().find(kPassword), std::string::npos);
  }
}

TEST_F(BuildTool, FailedBuildsAnswerTheErrorAndTheLastSixtyLines) {
  // The script carries the marker, so a successful run would be one that may raise the number.
  // That makes the unchanged project file at the end a result of the failure.
  script("build_android_release.sh",
         "# Written by Marquelind before each build\n"
         "for i in $(seq 1 200); do echo \"line $i\"; done\n"
         "echo \"password was $ANDROID_KEYSTORE_PASSWORD\"\n"
         "echo \"error: signing failed\" >&2\n"
         "exit 3");
  const std::string before = test::slurp(project_state_path(folder));
  auto answer = build("aab");
  ASSERT_FALSE(answer.ok());
  // The two streams are read side by side, so where the error stream's line lands
  // among the others is up to the scheduler; the last 60 lines hold it or line 141.
  const std::string heading = "build_android_release.sh exited with code 3\n\nLast lines of the build:\n";
  ASSERT_TRUE(starts_with(answer.error(), heading)) << answer.error();
  // The heading must have been asserted before this, because substr throws when the text is
  // shorter than the offset.
  const auto tail = split_lines(std::string_view(answer.error()).substr(heading.size()));
  EXPECT_EQ(tail.size(), 60u);
  EXPECT_NE(std::find(tail.begin(), tail.end(), "password was ********"), tail.end());
  EXPECT_NE(std::find(tail.begin(), tail.end(), "line 200"), tail.end());
  EXPECT_EQ(std::find(tail.begin(), tail.end(), "line 140"), tail.end());
  EXPECT_EQ(answer.error().find(kPassword), std::string::npos);
  EXPECT_EQ(test::slurp(project_state_path(folder)), before);  // no number raised
}

// The key password is the other signing secret the build's programs get, from the
// project's .env or this process's environment; what they print of it is hidden
// like the keystore password, in a finished build's log and a failed one's error.
TEST_F(BuildTool, TheKeyPasswordIsHiddenToo) {
  constexpr std::string_view kKeyPassword = "key-only-77";
  // Clears the variable for the whole test, so a key set on the host can't stand in for the one
  // from the .env file.
  test::ScopedEnv process_key{"ANDROID_KEY_PASSWORD", std::nullopt};
  struct Case {
    std::string label;
    bool from_env_file;
    int exit_code;
  };
  const Case cases[] = {{".env, built", true, 0},
                        {".env, failed", true, 3},
                        {"environment, built", false, 0},
                        {"environment, failed", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The file from an earlier pass would otherwise still supply the key in the environment cases.
    // Removing a file that isn't there is no error.
    fs::remove(folder / ".env");
    // Declared inside the loop so that its destructor undoes the variable at the end of each pass.
    std::optional<test::ScopedEnv> key_in_environment;
    if (c.from_env_file) {
      dir.write("apps/notes/.env", "ANDROID_KEY_PASSWORD=" + std::string(kKeyPassword) + "\n");
    } else {
      key_in_environment.emplace("ANDROID_KEY_PASSWORD", std::string(kKeyPassword));
    }
    // Both streams print a secret, so masking has to work on each of them. The artifact is written
    // even when the exit code is 3, which leaves the code alone to decide between success and
    // failure.
    script("build_android_release.sh",
           "echo \"key $ANDROID_KEY_PASSWORD store $ANDROID_KEYSTORE_PASSWORD\"\n"
           "echo \"error: key $ANDROID_KEY_PASSWORD refused\" >&2\n"
           "echo aab > notes_release.aab\n"
           "exit " +
               std::to_string(c.exit_code));
    const ToolResult answer = build("aab");
    // Takes the value's JSON or the error text, so the same searches serve both outcomes.
    const std::string text = answer ? answer->dump() : answer.error();
    EXPECT_EQ(answer.ok(), c.exit_code == 0) << text;
    EXPECT_EQ(text.find(kKeyPassword), std::string::npos) << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    // Finding the masked lines shows that the output did reach the answer; without this, the
    // searches above would also pass on an empty log.
    EXPECT_NE(text.find("key ******** store ********"), std::string::npos) << text;
    EXPECT_NE(text.find("error: key ******** refused"), std::string::npos) << text;
  }
}

TEST_F(BuildTool, JobErrorsWithAndWithoutLogLines) {
  // No script at all: the job fails before it writes a line.
  EXPECT_EQ(build("ios").error(),
            "build_ios_distribution.sh is not in the project folder. Marquelind's own build scripts build "
            "Dioxus projects, so it writes none into this one — put your own build_ios_distribution.sh "
            "(or build_ios_distribution.cmd, or build_ios_distribution.ps1) there and it runs as it is, or "
            "build the app yourself and copy the .ipa or .aab into the project folder."
            "\n\nLast lines of the build:\n");
  // The notice about the user's own script is logged before the platform check refuses, so it is
  // the one log line here and "never" is absent. The expected text is the answer on a host that is
  // not a Mac.
  script("build_ios_distribution.sh", "echo never");
  EXPECT_EQ(build("ios").error(),
            "iOS builds need a Mac with Xcode.\n\nLast lines of the build:\n"
            "📌 Using your own build_ios_distribution.sh as it is — Marquelind only rewrites scripts it "
            "wrote. The App, Version and Accounts steps reach it through the environment.");
}

// A script that succeeds without leaving an artifact is still a finished build, so the answer is
// ok and built is null.
TEST_F(BuildTool, BuiltNamesTheNewestFileOfTheKindOrNull) {
  script("build_apk.sh", "echo done");
  auto none = build("apk");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE((*none)["built"].is_null());

  // An older file of that kind counts, also under the Android artifact path.
  dir.write("apps/notes/out/old.apk", "apk");
  // The relative path is resolved against the project folder. The script still produces nothing,
  // so old.apk is the one candidate and is reported although this build didn't make it.
  state.android_artifact_path = "out";
  save();
  auto older = build("apk");
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ((*older)["built"], (folder / "out" / "old.apk").string());
}

}  // namespace
}  // namespace mq
