// The shell of one item of a check list, shared by the step pages' check rows and
// the build tools' doctor rows: the pass or warning mark, then a head (the label
// and any button beside it) over the detail.
#pragma once

#include <string>
#include <string_view>

#include "ui/node.h"

namespace mq {

// <li class="check-row check-ok|check-bad"> with the mark, `head` and the detail.
// The detail span stays even when empty, so every row has the same shape.
ui::Node check_item(bool ok, ui::Node head, std::string detail);

// <li class="check-row check-na"> for a row that does not apply on this machine:
// a neutral mark, the label and the detail; it neither passes nor fails.
ui::Node not_applicable_item(std::string_view label, std::string detail);

// <div class="check-head"> holding the label; a caller may add a button to it.
ui::Node check_head(std::string_view label);

}  // namespace mq
