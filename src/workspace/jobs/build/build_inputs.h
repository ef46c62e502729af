// The values one build needs, copied out of the project and the settings when the
// build starts, and the first reason why a build cannot start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/project/project_state.h"
#include "src/project/settings.h"

namespace platform {
class CredentialStore;
}

namespace mq {

// A snapshot: edits made to the project while a build runs do not reach it.
struct BuildInputs {
  std::filesystem::path project_dir;
  std::string app_name;
  std::string project_slug;
  std::string ios_bundle_id;
  std::string android_package;
  std::string signing_identity;
  std::string provisioning_profile;
  std::string version;                // trimmed
  std::string android_keystore_path;  // the settings' text, as stored
  std::string android_key_alias;      // the project's alias, else the lower-case slug
  std::string logo_dest;
  std::optional<std::filesystem::path> logo_path;
  std::uint32_t ios_build_number = 0;
  std::uint32_t android_version_code = 0;
  friend bool operator==(const BuildInputs&, const BuildInputs&) = default;
};

// Copies the values; reads no file.
BuildInputs gather_build_inputs(const std::filesystem::path& project_dir, const ProjectState& state,
                                const Settings& settings);

// The first reason why `script` ("build_ios_distribution.sh",
// "build_android_release.sh", "build_apk.sh") cannot be built, or nothing. Only the
// release check looks outside: at the project's .env files, the environment, the
// credential store and the keystore file.
std::optional<std::string> build_blocker(const BuildInputs& inputs, std::string_view script);
std::optional<std::string> build_blocker(const BuildInputs& inputs, std::string_view script,
                                         platform::CredentialStore& store);

}  // namespace mq
