/*
 * Checks the rows that tell a user whether an Android bundle is ready for Google Play. Two table
 * tests call `verify_bundle` with a keytool script that prints chosen text, so the Gradle rows and
 * the signature row can be varied apart from each other. A third test builds, signs and checks
 * real archives through `verify_aab_task`, which also needs the project state and a credential
 * store to find the upload key. The signature row comes first in each result, followed by either
 * one "Build settings" row or the package, target API and version rows.
 */
#include "src/workspace/verify/bundle_check.h"

#include <gtest/gtest.h>

#include "platform/credentials.h"
#include "platform/process.h"
#include "src/core/text.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/keystore_tools.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/java/java_for_builds.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kGradleFile = "target/dx/myapp/release/android/app/app/build.gradle.kts";

// Each test starts with an empty Java scan cache and the automatic choice.
class BundleCheck : public test::SeamResetTest {
 protected:
  // Chooses a JDK whose keytool prints `printcert` for any archive.
  void use_fake_keytool(const TempDir& dir, std::string_view printcert) {
    const auto jdk = test::write_fake_jdk(dir, "fakejdk", "17.0.8", dir / "java.log");
    // The text sits between single quotes in the script, so it may hold newlines but no single
    // quote. Passing it to printf as an argument to '%s' keeps a percent sign or backslash in it
    // from being interpreted.
    dir.write("fakejdk/bin/keytool", "#!/bin/sh\nprintf '%s' '" + std::string(printcert) + "'\n");
    // The choice is process-wide and points into `dir`, so the folder has to outlive the checks
    // that use it. A later call replaces the choice, which is how a loop can switch to a new
    // keytool in each round.
    set_chosen_java_home(jdk.string());
  }
};

// The fake keytool's answer has no SHA256 line, so the signature row is the same failing one in
// each case and the table can concentrate on what is read from the Gradle file.
TEST_F(BundleCheck, GradleRowsTable) {
  TempDir dir;
  use_fake_keytool(dir, "Not a signed jar file\n");
  struct Case {
    std::optional<std::string> gradle;
    std::string_view expected_package;
    std::vector<CheckRow> rows;  // after the signature row
  };
  const std::string good =
      "android {\n    defaultConfig {\n        applicationId = \"com.example.app\"\n"
      "        targetSdk = 36\n        versionCode = 7\n        versionName = \"1.2.0\"\n    }\n}\n";
  // Shows how absent values come out: a missing target becomes API 0, and a missing version name
  // or code leaves its place empty, as in "1.0 ()" or " (3)", which fails even when the other half
  // is there. A quoted target such as "36" still counts as 36. Package names are compared with
  // case, and an empty package fails even when the expected one is empty too.
  const Case cases[] = {
      {std::nullopt, "com.example.app",
       {{"Build settings",
         "Gradle project not found — rebuild to check package, version and target API", false}}},
      {good, "com.example.app",
       {{"Package", "com.example.app", true},
        {"Target API", "API 36", true},
        {"Version", "1.2.0 (7)", true}}},
      {"applicationId = \"com.Example.app\"\ntargetSdk = 35\nversionCode =\nversionName = \"1.0\"\n",
       "com.example.app",
       {{"Package", "Built as com.Example.app, but the app is com.example.app", false},
        {"Target API", "API 35 — Google Play requires 36 for updates", false},
        {"Version", "1.0 ()", false}}},
      {"targetSdk = \"36\"\nversionCode = 3\n", "",
       {{"Package", "", false}, {"Target API", "API 36", true}, {"Version", " (3)", true}}},
      {"applicationId = \"com.example.app\"\nversionName = \"2.0\"\n", "",
       {{"Package", "Built as com.example.app, but the app is ", false},
        {"Target API", "API 0 — Google Play requires 36 for updates", false},
        {"Version", "2.0 ()", false}}},
  };
  for (const auto& c : cases) {
    // A new folder per case keeps an earlier case's Gradle file from being found by a case that
    // has none.
    TempDir project;
    if (c.gradle) project.write(kGradleFile, *c.gradle);
    // No app.aab is ever written here. The fake keytool prints its text whatever path it is given,
    // so a signature row comes back all the same.
    auto rows = verify_bundle(project / "app.aab", project.path(), "myapp", c.expected_package,
                              std::nullopt);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (CheckRow{"Signed", "Not signed — Play rejects unsigned bundles", false}));
    rows.erase(rows.begin());
    EXPECT_EQ(rows, c.rows) << c.gradle.value_or("(none)");
  }

  // An empty slug looks under target/dx//release/…, where nothing normally lies.
  TempDir project;
  // The good file lies under the slug myapp, so the missing Gradle rows below can come only from
  // the empty slug.
  project.write(kGradleFile, good);
  const auto rows = verify_bundle(project / "app.aab", project.path(), "", "com.example.app",
                                  std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].label, "Build settings");

  // The slug is filled into the project's own relative path, so a slug that looks
  // like an absolute path still names a place inside the project.
  TempDir outside;
  // Joining an absolute path with the filesystem `/` operator drops what stands before it. A slug
  // joined that way would lead to exactly this file and give three Gradle rows, so the single
  // "Build settings" row shows that the lookup stayed inside the project.
  outside.write("release/android/app/app/build.gradle.kts", good);
  const auto absolute = verify_bundle(project / "app.aab", project.path(), outside.path().string(),
                                      "com.example.app", std::nullopt);
  ASSERT_EQ(absolute.size(), 2u);
  EXPECT_EQ(absolute[1].label, "Build settings");
}

// With an upload fingerprint the label says whose key is meant and `ok` tells whether it matches.
// Without one, a readable SHA256 line is enough to pass. With no SHA256 line the bundle counts as
// unsigned, whatever the upload fingerprint is.
TEST_F(BundleCheck, SignatureRowTable) {
  struct Case {
    std::string printcert;
    std::optional<std::string> upload;
    CheckRow row;
  };
  const std::string fp =
      "CD:0B:C4:B8:9C:1C:03:8A:41:27:FB:03:83:3E:62:B5:62:5F:0B:FB:DA:B8:2F:5F:71:AA:D2:08:71:C2:8F:34";
  // The first case pairs a lower-case print with an upper-case upload key: they match, and the row
  // keeps the printed case. The third changes only the first pair, so one differing byte is enough
  // to reject. The row shows the first 23 characters, which is eight pairs and seven colons; a
  // shorter value such as AB:CD is shown whole and still gets the ellipsis. In the last case those
  // 23 characters take 24 bytes, so a cut by bytes would lose the final 9.
  const Case cases[] = {
      {"Signer #1:\n\tSHA256: " + ascii_lower(fp) + "\n", fp,
       {"Signed with your upload key", "SHA-256 cd:0b:c4:b8:9c:1c:03:8a…", true}},
      {"\t SHA256: " + fp + "\n", std::nullopt,
       {"Signed",
        "SHA-256 CD:0B:C4:B8:9C:1C:03:8A… (save the keystore password to compare it with your "
        "upload key)",
        true}},
      {"SHA256: " + fp + "\n", "AA:" + fp.substr(3),
       {"Signed with your upload key",
        "Signed by a different key (SHA-256 CD:0B:C4:B8:9C:1C:03:8A…) — Play will reject it", false}},
      {"SHA256: AB:CD\n", "AB:CD", {"Signed with your upload key", "SHA-256 AB:CD…", true}},
      {"SHA1: AB:CD\n", "AB:CD", {"Signed", "Not signed — Play rejects unsigned bundles", false}},
      // Characters are counted, not bytes, so no character is cut in half.
      {"SHA256: \u00c4B:CD:EF:01:23:45:67:89:AB:CD\n", std::nullopt,
       {"Signed",
        "SHA-256 \u00c4B:CD:EF:01:23:45:67:89… (save the keystore password to compare it with "
        "your upload key)",
        true}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    use_fake_keytool(dir, c.printcert);
    const auto rows = verify_bundle(dir / "app.aab", dir.path(), "myapp", "x", c.upload);
    // No Gradle file is written in this folder, so the signature row is followed by the single
    // "Build settings" row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], c.row) << c.printcert << " gave " << rows[0].label << ": " << rows[0].detail;
  }
}

// With the real keytool and jarsigner: bundles signed with the upload key, with
// another key, and not at all.
TEST_F(BundleCheck, RealSignaturesAgainstTheUploadKey) {
  const fs::path keytool = java_tool_path("keytool");
  const fs::path jarsigner = java_tool_path("jarsigner");
  const std::string path = platform::child_path_value({});
  // zip does not come with a JDK, so it is looked up separately. A machine lacking one of the
  // three tools skips the test instead of failing it.
  if (!platform::find_program(keytool.string(), path) ||
      !platform::find_program(jarsigner.string(), path) || !platform::find_program("zip", path)) {
    GTEST_SKIP() << "needs keytool, jarsigner and zip";
  }
  TempDir dir;
  // Keeps keystore settings of the surrounding shell out of the run, so that the path, alias and
  // password come from the test. The guards last until the test ends, because the checks further
  // down need them as well.
  test::ScopedEnv no_path("ANDROID_KEYSTORE_PATH", std::nullopt);
  test::ScopedEnv no_alias("ANDROID_KEY_ALIAS", std::nullopt);
  test::ScopedEnv no_password("ANDROID_KEYSTORE_PASSWORD", std::nullopt);
  const std::string password = "upload-pass";
  const auto upload_ks = dir / "keys/upload.jks";
  const auto other_ks = dir / "keys/other.jks";
  ASSERT_TRUE(create_upload_keystore(upload_ks, "MyApp", password, "CN=Upload").ok());
  ASSERT_TRUE(create_upload_keystore(other_ks, "other", password, "CN=Other").ok());

  dir.write("content/base/manifest/AndroidManifest.xml", "<manifest/>");
  // zip runs inside `content`, so the entry names start with base/ and not with the temporary
  // folder's path.
  auto zipped = platform::run_process(
      {{"zip", "-q", "-r", (dir / "unsigned.aab").string(), "base"}, dir / "content"});
  ASSERT_TRUE(zipped.ok() && zipped->status.success());
  // jarsigner changes the archive in place, so each signature starts from a copy of the unsigned
  // one. `copy_file` throws if the target exists, which means each call needs a new output name.
  // The password travels in an environment variable that the command line only names. A failed
  // ASSERT in here leaves the lambda but not the test.
  auto sign = [&](const fs::path& keystore, const std::string& alias, const fs::path& out) {
    fs::copy_file(dir / "unsigned.aab", out);
    platform::ProcessSpec spec{{jarsigner.string(), "-keystore", keystore.string(),
                                "-storepass:env", "MARQUELIND_KSP", out.string(), alias}};
    spec.env["MARQUELIND_KSP"] = password;
    auto run = platform::run_process(spec);
    ASSERT_TRUE(run.ok() && run->status.success()) << (run.ok() ? run->out : run.error());
  };
  sign(upload_ks, "myapp", dir / "upload.aab");
  sign(other_ks, "other", dir / "other.aab");

  const auto project = dir / "project";
  ProjectState state;
  state.project_slug = "MyApp";  // the default alias becomes "myapp"
  state.android_bundle_id = "com.example.app";
  // The folder keeps the slug's capitals, while the key alias is the lower-case form, so one state
  // exercises both spellings.
  dir.write("project/target/dx/MyApp/release/android/app/app/build.gradle.kts",
            "applicationId = \"com.example.app\"\ntargetSdk = 36\nversionCode = 1\nversionName = \"1.0\"\n");

  platform::InMemoryCredentialStore store;
  // The password is filed under an account name derived from the keystore's path. The check is
  // given that same path, which is how it finds the password.
  ASSERT_TRUE(store_keystore_password(keystore_account(upload_ks), password, store).ok());

  auto rows = verify_aab_task(project, upload_ks.string(), state, dir / "upload.aab", store);
  ASSERT_EQ(rows.size(), 4u) << rows[1].label << ": " << rows[1].detail;
  EXPECT_EQ(rows[0].label, "Signed with your upload key");
  EXPECT_TRUE(rows[0].ok) << rows[0].detail;
  EXPECT_TRUE(all_ok(rows));

  // Reads the fingerprint straight from the keystore, so the row is compared with a value that did
  // not pass through the bundle check. The 23 characters are the first eight bytes with their
  // colons.
  auto fingerprint = keystore_fingerprint(upload_ks, "myapp", password);
  ASSERT_TRUE(fingerprint.ok());
  EXPECT_EQ(rows[0].detail, "SHA-256 " + fingerprint->substr(0, 23) + "…");

  rows = verify_aab_task(project, upload_ks.string(), state, dir / "other.aab", store);
  EXPECT_EQ(rows[0].label, "Signed with your upload key");
  EXPECT_FALSE(rows[0].ok);
  EXPECT_NE(rows[0].detail.find("Signed by a different key"), std::string::npos);

  // An archive that does not exist gives the same row as one without a signature, even though the
  // upload key is known here.
  for (const fs::path& aab : {dir / "unsigned.aab", dir / "missing.aab"}) {
    rows = verify_aab_task(project, upload_ks.string(), state, aab, store);
    EXPECT_EQ(rows[0], (CheckRow{"Signed", "Not signed — Play rejects unsigned bundles", false}));
  }

  // Without a saved password there is nothing to compare with.
  platform::InMemoryCredentialStore empty;
  // This is the bundle that was rejected above. With no password the upload fingerprint is
  // unknown, so the row passes and its text asks for the password instead.
  rows = verify_aab_task(project, upload_ks.string(), state, dir / "other.aab", empty);
  EXPECT_EQ(rows[0].label, "Signed");
  EXPECT_TRUE(rows[0].ok);
  EXPECT_TRUE(rows[0].detail.ends_with("(save the keystore password to compare it with your upload key)"));
}

}  // namespace
}  // namespace mq
