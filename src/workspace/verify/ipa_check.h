// The check of a built IPA before it is uploaded: its bundle id, version, signing
// certificate and embedded provisioning profile. It unpacks the IPA into a private
// folder of its own, asks the Mac tools `plutil` and `codesign` about the app and
// removes the folder again; where a tool cannot be started, its rows fail.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"

namespace mq {

// Four rows (Bundle ID, Version, Signed for distribution, Provisioning profile),
// or the one row "Readable" when the IPA cannot be opened. Blocks.
std::vector<CheckRow> check_ipa(const std::filesystem::path& ipa, std::string_view ios_bundle_id);

// The project view's check of its newest IPA against the project's iOS bundle id.
// Takes copies, for the blocking pool.
std::vector<CheckRow> check_ipa_task(BuiltFile ipa, std::string ios_bundle_id);

}  // namespace mq
