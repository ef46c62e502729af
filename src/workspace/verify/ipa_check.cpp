#include "src/workspace/verify/ipa_check.h"

namespace mq {

std::vector<CheckRow> check_ipa_task(BuiltFile, std::string) { return {}; }

}  // namespace mq
