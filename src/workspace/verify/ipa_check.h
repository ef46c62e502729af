// The project view's check of its newest built IPA.
#pragma once

#include <string>
#include <vector>

#include "src/workspace/view/check_row.h"
#include "src/workspace/view/job_types.h"

namespace mq {

// The IPA's check rows against the project's iOS bundle id. Reading an IPA needs
// the tools of a Mac, so there are no rows to give yet. Takes copies, for the
// blocking pool.
std::vector<CheckRow> check_ipa_task(BuiltFile ipa, std::string ios_bundle_id);

}  // namespace mq
