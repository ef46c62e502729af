#include "src/workspace/pages/step_widgets.h"

#include <fmt/format.h>

#include <utility>

#include "src/core/text.h"
#include "src/workspace/view/check_item.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

ui::Node close_icon() { return line_icon({"M18 6L6 18", "M6 6l12 12"}); }
ui::Node plus_icon() { return line_icon({"M12 5v14", "M5 12h14"}); }

ui::Node check_row(const Ws& ws, bool ok, std::string_view label, std::string detail,
                   std::optional<WorkspaceStep> fix_step) {
  ui::Node head = check_head(label);
  if (!ok && fix_step) {
    const WorkspaceStep step = *fix_step;
    const std::string_view title = step_info(step).title;
    head.child(ui::button()
                   .cls("check-fix")
                   .attr("type", "button")
                   .attr("title", fmt::format("Go to the {} step", title))
                   .on_click([ws, step] { ws.go_to_step(step); })
                   .text(fmt::format("{} \u2192", title)));
  }
  return check_item(ok, std::move(head), std::move(detail));
}

ui::Node check_row(bool ok, std::string_view label, std::string detail) {
  return check_item(ok, check_head(label), std::move(detail));
}

ui::Node check_row(const CheckRow& row) { return check_row(row.ok, row.label, row.detail); }

std::vector<ui::Node> check_list_rows(const Ws& /*ws*/, std::vector<CheckRow> rows) {
  std::vector<ui::Node> nodes;
  nodes.reserve(rows.size());
  for (CheckRow& row : rows) nodes.push_back(check_row(row.ok, row.label, std::move(row.detail)));
  return nodes;
}

ui::Node labelled_text_field(const Ws& ws, std::string_view label, std::string_view placeholder,
                             std::string_view hint, ProjectText field) {
  return ui::div().cls("build-config-field").child(
      ui::label().cls("build-config-label").text(std::string(label)),
      ui::input()
          .cls("text-input")
          .attr("placeholder", std::string(placeholder))
          .attr("value", ws.project.read().*field)
          .on_input([ws, field](const std::string& text) { ws.set_text_field(field, text); }),
      ui::p().cls("settings-hint").text(std::string(hint)));
}

namespace {

// "2100000000" as "2,100,000,000".
std::string grouped(std::uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

void refuse_input(const ui::Signal<std::optional<Refusal>>& refused, const std::string& typed, std::string error) {
  refused.set(Refusal{typed, std::move(error)});
}

void accept_input(const ui::Signal<std::optional<Refusal>>& refused) {
  if (refused.peek()) refused.set(std::nullopt);
}

void leave_input(const ui::Signal<std::optional<Refusal>>& refused) {
  if (const auto& r = refused.peek(); r && r->typed) refused.set(Refusal{std::nullopt, r->error});
}

std::string shown_value(const std::optional<Refusal>& refusal, std::string stored) {
  return refusal && refusal->typed ? *refusal->typed : std::move(stored);
}

ui::Node error_line(const std::optional<std::string>& error) {
  return error ? ui::p().cls("settings-hint hint-error").attr("role", "alert").text(*error) : ui::empty();
}

ui::Node CheckedTextField(const CheckedTextFieldProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto refused = ui::use_signal(std::optional<Refusal>());
  const std::string& stored = ws.project.read().*p.field;
  const std::optional<Refusal>& refusal = refused.read();
  // A refused keystroke's reason, else the stored value's own (a project file
  // edited by hand is outside input too).
  std::optional<std::string> error;
  if (refusal) error = refusal->error;
  if (!error && !trim(stored).empty()) {
    if (Status ok = p.rule(trim(stored)); !ok) error = ok.error();
  }
  auto on_input = [ws, refused, field = p.field, rule = p.rule](const std::string& text) {
    // Space around the text does not count, as everywhere the identifiers are read.
    if (const std::string_view id = trim(text); !id.empty()) {
      if (Status ok = rule(id); !ok) {
        refuse_input(refused, text, ok.error());
        return;
      }
    }
    accept_input(refused);
    ws.set_text_field(field, text);
  };
  return ui::div().cls("build-config-field").child(
      ui::label().cls("build-config-label").text(p.label),
      ui::input()
          .cls(error ? "text-input input-invalid" : "text-input")
          .attr("placeholder", p.placeholder)
          .attr("value", shown_value(refusal, stored))
          .on_input(std::move(on_input))
          .on_change([refused](const std::string&) { leave_input(refused); }),
      error_line(error), ui::p().cls("settings-hint").text(p.hint));
}

std::optional<std::uint32_t> number_field_value(std::string_view text, std::uint32_t max) {
  const std::optional<std::uint32_t> n = parse_u32(trim(text));
  if (!n || *n == 0 || *n > max) return std::nullopt;
  return n;
}

std::optional<std::string> number_field_error(std::string_view text, std::uint32_t max, std::uint32_t kept) {
  if (number_field_value(text, max)) return std::nullopt;
  std::string error = fmt::format("Not saved: use a whole number from 1 to {}.", grouped(max));
  if (kept != 0) error += fmt::format(" The project keeps {}.", kept);
  return error;
}

ui::Node CheckedNumberField(const CheckedNumberFieldProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto refused = ui::use_signal(std::optional<Refusal>());
  const std::uint32_t stored = ws.project.read().*p.field;
  const std::optional<Refusal>& refusal = refused.read();
  auto on_input = [ws, refused, field = p.field, max = p.max](const std::string& text) {
    const std::uint32_t kept = ws.project.peek().*field;
    if (std::optional<std::string> error = number_field_error(text, max, kept)) {
      refuse_input(refused, text, std::move(*error));
      return;
    }
    accept_input(refused);
    ws.set_number_field(field, *number_field_value(text, max));
  };
  return ui::div().cls("settings-field").child(
      ui::label().text(p.label),
      ui::div().cls("number-row").child(
          ui::input()
              .cls(refusal ? "text-input settings-short-input input-invalid" : "text-input settings-short-input")
              .attr("type", "number")
              .attr("min", "1")
              .attr("max", std::to_string(p.max))
              .attr("value", shown_value(refusal, std::to_string(stored)))
              .on_input(std::move(on_input))
              .on_change([refused](const std::string&) { leave_input(refused); })),
      error_line(refusal ? std::optional<std::string>(refusal->error) : std::nullopt),
      ui::p().cls("settings-hint").text(p.hint));
}

ui::Node labelled_number_field(const Ws& /*ws*/, std::string_view label, std::string_view hint,
                               std::uint32_t /*value*/, ProjectNumber field, std::uint32_t max) {
  std::string key(label);
  return ui::component(CheckedNumberField, CheckedNumberFieldProps{std::string(label), std::string(hint), field, max})
      .key(std::move(key));
}

}  // namespace mq
