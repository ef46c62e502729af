/*
 * Collects a build's inputs from the project state and the settings, and tells what still keeps
 * the build from starting. gather_build_inputs copies values without judging them; build_blocker
 * then tests that copy and returns the first problem as text for the user, or nothing when it
 * finds none. Required names come first, then the identifier's form, the version and the signing
 * needs of the script's platform. The shorter overload supplies the system credential store, while
 * the longer one takes any store.
 */
#include "src/workspace/jobs/build/build_inputs.h"

#include "platform/credentials.h"
#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/mod/version.h"
#include "src/workspace/model/check_row.h"

namespace mq {

BuildInputs gather_build_inputs(const std::filesystem::path& project_dir, const ProjectState& state,
                                const Settings& settings) {
  BuildInputs in;
  in.project_dir = project_dir;
  in.app_name = state.app_name;
  in.project_slug = state.project_slug;
  // Space around an identifier does not count: the field keeps the text as typed.
  in.ios_bundle_id = std::string(trim(state.ios_bundle_id));
  in.android_package = std::string(trim(state.android_bundle_id));
  in.signing_identity = settings.apple_identity;
  in.provisioning_profile = state.provisioning_profile;
  in.version = std::string(trim(state.version));
  in.android_keystore_path = settings.android_keystore_path;
  in.android_key_alias = default_key_alias(state);
  in.logo_dest = state.logo_dest;
  if (state.logo_path) in.logo_path = std::filesystem::path(*state.logo_path);
  in.ios_build_number = state.ios_build_number;
  in.android_version_code = state.android_version_code;
  return in;
}

std::optional<std::string> build_blocker(const BuildInputs& inputs, std::string_view script) {
  return build_blocker(inputs, script, platform::system_credential_store());
}

std::optional<std::string> build_blocker(const BuildInputs& inputs, std::string_view script,
                                         platform::CredentialStore& store) {
  // Text made only of spaces counts as missing, which matters for the app name and slug, since
  // gather_build_inputs does not trim them.
  auto blank = [](std::string_view text) { return trim(text).empty(); };
  if (blank(inputs.app_name) || blank(inputs.project_slug) ||
      (blank(inputs.ios_bundle_id) && blank(inputs.android_package))) {
    return "App Name, Project Slug, and at least one Bundle ID are required. Fill them in the App step.";
  }
  // The project file is outside input too: an identifier typed into it by hand is
  // checked before the build writes its scripts or pastes it into Gradle.
  const bool ios = script.find("ios") != std::string_view::npos;
  if (ios && !blank(inputs.ios_bundle_id)) {
    if (Status id = validate_ios_bundle_id(inputs.ios_bundle_id); !id) {
      // The validator's message becomes the start of this sentence, so it should not end with a
      // full stop of its own.
      return id.error() + ". Fix it in the App step.";
    }
  }
  if (!ios && !blank(inputs.android_package)) {
    if (Status id = validate_android_package(inputs.android_package); !id) {
      return id.error() + ". Fix it in the App step.";
    }
  }
  if (!is_valid_version(inputs.version)) {
    return "Set a valid version (e.g. 1.2.0) in the Version step.";
  }
  if (script.find("ios") != std::string_view::npos &&
      (blank(inputs.signing_identity) || blank(inputs.provisioning_profile))) {
    return "Apple Identity and Provisioning Profile are required for iOS. Set them in the Accounts step.";
  }
  // The name must match exactly, so other Android scripts are not held up by a missing upload key.
  // Coming last, this check leaves the credential store unused when an earlier problem is
  // reported.
  if (script == "build_android_release.sh") {
    const AndroidSigning signing = android_signing(inputs.project_dir, inputs.android_keystore_path,
                                                   inputs.android_key_alias, store);
    if (!all_ok(android_signing_checks(signing))) {
      return "The Android upload key isn't set up. Choose or create it in the Accounts step, under "
             "Android upload key.";
    }
  }
  return std::nullopt;
}

}  // namespace mq
