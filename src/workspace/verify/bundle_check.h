// Whether Google Play will take a built Android App Bundle: signed at all, signed
// with the project's upload key, and built with the app's package, a target API
// that Play accepts for updates, and a version code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.h"
#include "src/project/project_state.h"
#include "src/workspace/model/check_row.h"

namespace mq {

// Google Play's lowest target API level for app updates.
inline constexpr std::uint32_t kPlayMinimumTargetApi = 36;

// Two rows (the signature and "Build settings" when the generated Gradle file is
// missing) or four (signature, package, target API, version). Never fails.
std::vector<CheckRow> verify_bundle(const std::filesystem::path& aab,
                                    const std::filesystem::path& project,
                                    std::string_view project_slug,
                                    std::string_view expected_package,
                                    const std::optional<std::string>& upload_fingerprint);

// The project view's blocking check of its built AAB: works out the upload key's
// fingerprint (when the keystore and its password are known) and gives the rows
// of `verify_bundle`. Takes owned copies so that it can run on another thread.
std::vector<CheckRow> verify_aab_task(
    std::filesystem::path project, std::string settings_keystore_path, ProjectState state,
    std::filesystem::path aab,
    platform::CredentialStore& store = platform::system_credential_store());

}  // namespace mq
