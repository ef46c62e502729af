// What the step pages share: one checked fact as an item of a check list
// (with a link to the step that fixes it), a whole list of them, the two form rows
// bound to one field of the open project, and the pages' inline icons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"
#include "src/workspace/view/check_row.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/view/job_types.h"
#include "src/workspace/ws/ws.h"  // Ws and its field selectors
#include "ui/node.h"

namespace mq {

// A list item (put it in a "check-list"): mark, label, detail, and — for a failing
// row that names a fix step — a button that shows that step.
ui::Node check_row(const Ws& ws, bool ok, std::string_view label, std::string detail,
                   std::optional<WorkspaceStep> fix_step);
// The same item without a fix button.
ui::Node check_row(bool ok, std::string_view label, std::string detail);
ui::Node check_row(const CheckRow& row);

// One item per row, in order, none with a fix step.
std::vector<ui::Node> check_list_rows(const Ws& ws, std::vector<CheckRow> rows);

// Label, input and hint over one text field of the project (shown as it is at
// render time); each keystroke stores the input's text as typed and saves.
ui::Node labelled_text_field(const Ws& ws, std::string_view label, std::string_view placeholder,
                             std::string_view hint, ProjectText field);

// The rule an identifier field checks: nothing when the text may be stored, else why not.
using TextRule = Status (*)(std::string_view text);

// labelled_text_field for an identifier: text that `rule` refuses is not stored;
// the rule's error shows under the field and the project keeps its last valid
// value. The rule sees the text trimmed; blank text clears the field. A stored
// value that breaks the rule shows its error too.
struct CheckedTextFieldProps {
  std::string label;
  std::string placeholder;
  std::string hint;
  ProjectText field = nullptr;
  TextRule rule = nullptr;
  friend bool operator==(const CheckedTextFieldProps&, const CheckedTextFieldProps&) = default;
};
ui::Node CheckedTextField(const CheckedTextFieldProps& p);

// Label, number input and hint; a keystroke stores the trimmed text only when it
// reads as a whole number from 1 to 4294967295 (an optional "+" allowed).
ui::Node labelled_number_field(const Ws& ws, std::string_view label, std::string_view hint,
                               std::uint32_t value, ProjectNumber field);

// The value a number row stores for the text typed, or nothing.
std::optional<std::uint32_t> number_field_value(std::string_view text);

// Inline icons (line_icon in src/workspace/view/icons.h).
ui::Node close_icon();
ui::Node plus_icon();

}  // namespace mq
