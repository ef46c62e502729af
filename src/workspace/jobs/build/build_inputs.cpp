#include "src/workspace/jobs/build/build_inputs.h"

#include "src/core/text.h"
#include "src/workspace/jobs/text_case.h"

namespace mq {

BuildInputs gather_build_inputs(const std::filesystem::path& project_dir, const ProjectState& state,
                                const Settings& settings) {
  BuildInputs in;
  in.project_dir = project_dir;
  in.app_name = state.app_name;
  in.project_slug = state.project_slug;
  in.ios_bundle_id = state.ios_bundle_id;
  in.android_package = state.android_bundle_id;
  in.signing_identity = settings.apple_identity;
  in.provisioning_profile = state.provisioning_profile;
  in.version = std::string(trim(state.version));
  in.android_keystore_path = settings.android_keystore_path;
  const std::string_view alias = trim(state.android_key_alias);
  in.android_key_alias =
      alias.empty() ? unicode_lower(trim(state.project_slug)) : std::string(alias);
  in.logo_dest = state.logo_dest;
  if (state.logo_path) in.logo_path = std::filesystem::path(*state.logo_path);
  in.ios_build_number = state.ios_build_number;
  in.android_version_code = state.android_version_code;
  return in;
}

}  // namespace mq
