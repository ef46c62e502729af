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
#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/ws/ws.h"  // Ws and its field selectors
#include "ui/node.h"
#include "ui/signal.h"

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

// A checked input's refused keystroke: the text typed, shown until the user
// leaves the field (which then shows the stored value again), and why it was not
// stored, shown until a keystroke is stored.
struct Refusal {
  std::optional<std::string> typed;
  std::string error;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
void refuse_input(const ui::Signal<std::optional<Refusal>>& refused, const std::string& typed, std::string error);
void accept_input(const ui::Signal<std::optional<Refusal>>& refused);
// For the input's change event (the user leaves the field).
void leave_input(const ui::Signal<std::optional<Refusal>>& refused);
// What the input shows: the refused text while the user is still in the field.
std::string shown_value(const std::optional<Refusal>& refusal, std::string stored);
// The error under a field, or nothing.
ui::Node error_line(const std::optional<std::string>& error);

// The rule an identifier field checks: nothing when the text may be stored, else why not.
using TextRule = Status (*)(std::string_view text);

// labelled_text_field for an identifier: text that `rule` refuses is not stored;
// the rule's error shows under the field and the project keeps its last valid
// value, which the field shows again once the user leaves it. The rule sees the
// text trimmed; blank text clears the field. A stored value that breaks the rule
// shows its error too.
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
// reads as a whole number from 1 to `max` (an optional "+" allowed). Other text is
// not stored: its error shows under the field, and once the user leaves the field
// it shows the stored number again.
inline constexpr std::uint32_t kNumberFieldMax = 4294967295u;
ui::Node labelled_number_field(const Ws& ws, std::string_view label, std::string_view hint,
                               std::uint32_t value, ProjectNumber field, std::uint32_t max = kNumberFieldMax);

struct CheckedNumberFieldProps {
  std::string label;
  std::string hint;
  ProjectNumber field = nullptr;
  std::uint32_t max = kNumberFieldMax;
  friend bool operator==(const CheckedNumberFieldProps&, const CheckedNumberFieldProps&) = default;
};
ui::Node CheckedNumberField(const CheckedNumberFieldProps& p);

// The value a number row stores for the text typed, or nothing.
std::optional<std::uint32_t> number_field_value(std::string_view text, std::uint32_t max = kNumberFieldMax);

// Why a number row does not store `text`: "Not saved: use a whole number from 1 to
// {max}." with the number the project keeps; nothing when it stores it.
std::optional<std::string> number_field_error(std::string_view text, std::uint32_t max, std::uint32_t kept);

// Inline icons (line_icon in src/workspace/view/icons.h).
ui::Node close_icon();
ui::Node plus_icon();

}  // namespace mq
