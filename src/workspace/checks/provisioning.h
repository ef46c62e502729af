// Apple provisioning profiles: reading a ".mobileprovision" file, whether its app
// id covers a bundle id, the expiry test, and the check rows for one profile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/workspace/model/check_row.h"

namespace mq {

enum class ProfileKind { AppStore, AdHoc, Development, Enterprise };

// "App Store", "Ad Hoc", "Development", "Enterprise".
std::string_view profile_kind_name(ProfileKind kind);

struct ProvisioningProfile {
  std::filesystem::path path;
  std::string name;     // `Name`, else the file name without its extension
  std::string app_id;   // without the team prefix; may end in "*"
  std::string team_id;  // first `TeamIdentifier`
  std::string expires;  // YYYY-MM-DD, or empty
  ProfileKind kind = ProfileKind::AppStore;
  friend bool operator==(const ProvisioningProfile&, const ProvisioningProfile&) = default;
};

// The profile in the file, found by plain text search of its property list (the
// signed envelope is neither parsed nor checked). Nothing only when the file
// cannot be read; missing entries give empty fields.
std::optional<ProvisioningProfile> read_provisioning_profile(const std::filesystem::path& path);

// An app id ending in "*" covers every bundle id with that prefix; any other
// covers exactly itself.
bool profile_matches_bundle(std::string_view app_id, std::string_view bundle_id);

// True when the day (YYYY-MM-DD) lies before today (UTC); an empty text never has.
bool date_has_passed(std::string_view date);

// "Matches bundle ID", "Not expired", "App Store distribution", and "Same team as
// signing identity" when the identity names a team in its last parentheses.
std::vector<CheckRow> profile_checks(const ProvisioningProfile& profile, std::string_view bundle_id,
                                     std::string_view identity);

}  // namespace mq
