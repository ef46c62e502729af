/*
 * Checks how build settings are gathered from the project state, and which message, if there is
 * one, stops a build script from starting. gather_build_inputs copies, trims and derives values
 * into a BuildInputs, and build_blocker inspects such a value together with the script's name and
 * a credential store. The fixture holds inputs that pass for the three scripts, so a table row
 * changes just what it is about. The Android password may come from the project's .env file or
 * from the store, and the last test separates the two.
 */
#include "src/workspace/jobs/build/build_inputs.h"

#include <gtest/gtest.h>

#include "platform/credentials.h"
#include "src/project/identifiers.h"
#include "src/workspace/accounts/android_signing.h"
#include "support/global_seams.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The blocker texts are compared whole, so rewording one in the program means changing it here as
// well.
constexpr std::string_view kIdentity =
    "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the App step.";
constexpr std::string_view kVersion = "Set a valid version (e.g. 1.2.0) in the Version step.";
constexpr std::string_view kApple =
    "Apple Identity and Provisioning Profile are required for iOS. Set them in the Accounts step.";
constexpr std::string_view kUploadKey =
    "The Android upload key isn't set up. Choose or create it in the Accounts step, under Android "
    "upload key.";

// Built from the program's own rule text, so a change to the rule's wording does not break these
// cases; the ending is fixed here.
const std::string kBadPackage = std::string(kAndroidPackageRule) + ". Fix it in the App step.";
const std::string kBadBundleId = std::string(kIosBundleIdRule) + ". Fix it in the App step.";

TEST(GatherBuildInputs, CopiesTrimsAndDerivesTheAlias) {
  ProjectState state;
  state.app_name = " Notes ";
  state.project_slug = " My-App\u00C9 ";
  state.version = " 1.2 ";
  state.android_bundle_id = " dev.acme.notes\n";
  state.ios_bundle_id = " dev.acme.ios ";
  state.logo_path = "/logo.png";
  state.logo_dest = "assets/icon.png";
  state.ios_build_number = 7;
  state.android_version_code = 9;
  Settings settings;
  settings.apple_identity = "Apple Distribution";
  settings.android_keystore_path = "~/keys/up.jks";
  const BuildInputs in = gather_build_inputs("/p", state, settings);
  EXPECT_EQ(in.project_dir, fs::path("/p"));
  // The app name keeps its outer spaces, unlike the version and the identifiers below.
  EXPECT_EQ(in.app_name, " Notes ");
  EXPECT_EQ(in.version, "1.2");
  EXPECT_EQ(in.android_package, "dev.acme.notes");
  EXPECT_EQ(in.ios_bundle_id, "dev.acme.ios");
  EXPECT_EQ(in.android_key_alias, "my-app\u00E9");
  EXPECT_EQ(in.signing_identity, "Apple Distribution");
  EXPECT_EQ(in.android_keystore_path, "~/keys/up.jks");
  EXPECT_EQ(in.logo_path, fs::path("/logo.png"));
  EXPECT_EQ(in.ios_build_number, 7u);
  EXPECT_EQ(in.android_version_code, 9u);

  // An alias set by the user takes the place of the derived one and is trimmed too.
  state.android_key_alias = "  upload ";
  EXPECT_EQ(gather_build_inputs("/p", state, settings).android_key_alias, "upload");
}

// Starts from inputs that no script is blocked on. The seam reset in the base class keeps state
// from leaking between tests.
class BuildBlocker : public test::SeamResetTest {
 protected:
  BuildBlocker() {
    // The file must really exist, since a keystore path without a file behind it blocks the
    // release build.
    keystore_ = dir_.write("keys/upload.jks", "keystore");
    base_.project_dir = dir_.path();
    base_.app_name = "Notes";
    base_.project_slug = "notes";
    base_.ios_bundle_id = "dev.acme.notes";
    base_.android_package = "dev.acme.notes";
    base_.signing_identity = "Apple Distribution: Acme";
    base_.provisioning_profile = "/p/acme.mobileprovision";
    base_.version = "1.2.0";
    base_.android_keystore_path = keystore_.string();
    base_.android_key_alias = "notes";
    // Stored under the account derived from this keystore path, so a row that points to another
    // path does not find this password.
    EXPECT_TRUE(store_keystore_password(keystore_account(keystore_), "secret", store_).ok());
  }

  TempDir dir_;
  // Clears the three variables for the length of the test, so values in the developer's own
  // environment cannot decide the outcome.
  ScopedEnv no_path_{"ANDROID_KEYSTORE_PATH", std::nullopt};
  ScopedEnv no_password_{"ANDROID_KEYSTORE_PASSWORD", std::nullopt};
  ScopedEnv no_alias_{"ANDROID_KEY_ALIAS", std::nullopt};
  platform::InMemoryCredentialStore store_;
  fs::path keystore_;
  BuildInputs base_;
};

TEST_F(BuildBlocker, Table) {
  struct Case {
    std::string label;
    // A plain function pointer is enough because the lambdas capture nothing; a row that needs a
    // path takes it from the inputs themselves.
    void (*change)(BuildInputs&);
    std::string_view script;
    std::optional<std::string_view> blocker;
  };
  // The rows also fix the order and reach of the checks. A blank slug is reported before a bad
  // version, and an ideographic space counts as blank. Apple values matter to scripts with "ios"
  // in their name, the upload key to the release script but not to the apk one. A malformed
  // identifier stops just the platform that uses it.
  const Case cases[] = {
      {"ready apk", [](BuildInputs&) {}, "build_apk.sh", std::nullopt},
      {"ready release", [](BuildInputs&) {}, "build_android_release.sh", std::nullopt},
      {"ready ios", [](BuildInputs&) {}, "build_ios_distribution.sh", std::nullopt},
      {"blank app name", [](BuildInputs& in) { in.app_name = "  \u3000"; }, "build_apk.sh", kIdentity},
      {"blank slug and bad version", [](BuildInputs& in) { in.project_slug = ""; in.version = "x"; },
       "build_apk.sh", kIdentity},
      {"no bundle id at all",
       [](BuildInputs& in) { in.ios_bundle_id = " "; in.android_package = ""; }, "build_apk.sh", kIdentity},
      {"only android package", [](BuildInputs& in) { in.ios_bundle_id = ""; }, "build_apk.sh", std::nullopt},
      {"only ios bundle id", [](BuildInputs& in) { in.android_package = ""; }, "build_apk.sh", std::nullopt},
      {"four parts", [](BuildInputs& in) { in.version = "1.2.3.4"; }, "build_apk.sh", kVersion},
      {"letter", [](BuildInputs& in) { in.version = "1.x"; }, "build_apk.sh", kVersion},
      {"empty version", [](BuildInputs& in) { in.version = ""; }, "build_apk.sh", kVersion},
      {"ios without profile", [](BuildInputs& in) { in.provisioning_profile = " "; },
       "build_ios_distribution.sh", kApple},
      {"apk needs no apple values",
       [](BuildInputs& in) { in.provisioning_profile = ""; in.signing_identity = ""; }, "build_apk.sh",
       std::nullopt},
      {"any ios name is checked", [](BuildInputs& in) { in.signing_identity = ""; }, "my_ios_build.sh", kApple},
      {"missing keystore file",
       [](BuildInputs& in) { in.android_keystore_path = (in.project_dir / "gone.jks").string(); },
       "build_android_release.sh", kUploadKey},
      {"missing keystore file is fine for apk",
       [](BuildInputs& in) { in.android_keystore_path = (in.project_dir / "gone.jks").string(); },
       "build_apk.sh", std::nullopt},
      {"no keystore path", [](BuildInputs& in) { in.android_keystore_path = " "; }, "build_android_release.sh",
       kUploadKey},
      {"package that carries code",
       [](BuildInputs& in) { in.android_package = "com.x\"; exec(\"id\"); val q = \""; }, "build_apk.sh",
       kBadPackage},
      {"one-part package", [](BuildInputs& in) { in.android_package = "notes"; }, "build_android_release.sh",
       kBadPackage},
      {"a bad package does not stop ios", [](BuildInputs& in) { in.android_package = "no$"; },
       "build_ios_distribution.sh", std::nullopt},
      {"bundle id with a quote", [](BuildInputs& in) { in.ios_bundle_id = "com.x'"; },
       "build_ios_distribution.sh", kBadBundleId},
      {"a bad bundle id does not stop android", [](BuildInputs& in) { in.ios_bundle_id = "a..b"; },
       "build_apk.sh", std::nullopt},
  };
  for (const Case& c : cases) {
    // Works on a copy, so one row's change does not carry over to the next.
    BuildInputs in = base_;
    c.change(in);
    const auto got = build_blocker(in, c.script, store_);
    if (c.blocker) {
      // The fallback text makes a missing blocker show up as a readable mismatch instead of
      // reading an empty optional.
      EXPECT_EQ(got.value_or("<none>"), *c.blocker) << c.label;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.label;
    }
  }
}

TEST_F(BuildBlocker, PasswordFromTheProjectEnvOrTheStore) {
  // The keystore file is still there, so the missing password alone causes the block.
  platform::InMemoryCredentialStore empty_store;
  EXPECT_EQ(build_blocker(base_, "build_android_release.sh", empty_store).value_or(""), kUploadKey);
  // The .env file sits in the folder that base_.project_dir names, and its password is enough
  // without the store.
  dir_.write(".env", "ANDROID_KEYSTORE_PASSWORD=from-env\n");
  EXPECT_EQ(build_blocker(base_, "build_android_release.sh", empty_store), std::nullopt);

  // A store that cannot be asked counts as no password.
  fs::remove(dir_ / ".env");
  // The password is still stored at this point, so the block comes from the failing lookup. The
  // .env file has to be removed first, or it would supply the password.
  store_.set_failure("locked");
  EXPECT_EQ(build_blocker(base_, "build_android_release.sh", store_).value_or(""), kUploadKey);
}

}  // namespace
}  // namespace mq
