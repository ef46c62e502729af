// The Build page's drawing helpers that stand on their own: the line of one built file, the
// next version and build number, and the collapsible checks of one built file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "ui/node.h"

namespace mq {

struct Ws;

// "No <kind> built yet", or the check icon and the file's name, size and age
// (the full path as the title).
ui::Node artifact_line(const std::optional<BuiltFile>& file, std::string_view kind);

// "Next: <version> (<build>)" with a "Change" button to the Version step.
ui::Node next_build_row(const Ws& ws, std::string_view version, std::uint32_t build);

// Nothing for no rows; else a details element, open while a row fails.
ui::Node build_checks(const Ws& ws, std::vector<CheckRow> rows);

}  // namespace mq
