// The small status label that cards put next to an action (a connection test, a
// build, an upload, a store refresh), and the two icons the workspace draws
// statuses with. The phase is carried by the class, the detail by the text.
#pragma once

#include <string_view>

#include "src/workspace/model/job_types.h"
#include "ui/node.h"

namespace mq {

// Inline stroked SVG icons (class "icon", viewBox "0 0 24 24", hidden from
// assistive technology).
ui::Node check_icon();
ui::Node warning_icon();

// A fragment showing `status`: the idle text while idle (an empty label stays in
// the markup), a spinner beside the running text, the check icon before the
// result, the warning icon before the whole failure text.
ui::Node publish_status_pill(const JobStatus& status, std::string_view idle_text);

}  // namespace mq
