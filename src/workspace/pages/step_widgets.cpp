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

ui::Node CheckedTextField(const CheckedTextFieldProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto refused = ui::use_signal(std::optional<std::string>());
  const std::string& stored = ws.project.read().*p.field;
  // A refused keystroke's reason, else the stored value's own (a project file
  // edited by hand is outside input too).
  std::optional<std::string> error = refused.read();
  if (!error && !trim(stored).empty()) {
    if (Status ok = p.rule(trim(stored)); !ok) error = ok.error();
  }
  auto on_input = [ws, refused, field = p.field, rule = p.rule](const std::string& text) {
    // Space around the text does not count, as everywhere the identifiers are read.
    if (const std::string_view id = trim(text); !id.empty()) {
      if (Status ok = rule(id); !ok) {
        // The typed text stays in the input and nowhere else.
        refused.set(ok.error());
        return;
      }
    }
    if (refused.peek()) refused.set(std::nullopt);
    ws.set_text_field(field, text);
  };
  return ui::div().cls("build-config-field").child(
      ui::label().cls("build-config-label").text(p.label),
      ui::input()
          .cls("text-input")
          .attr("placeholder", p.placeholder)
          .attr("value", stored)
          .on_input(std::move(on_input)),
      error ? ui::p().cls("settings-hint hint-error").text(*error) : ui::empty(),
      ui::p().cls("settings-hint").text(p.hint));
}

std::optional<std::uint32_t> number_field_value(std::string_view text) {
  const std::optional<std::uint32_t> n = parse_u32(trim(text));
  if (!n || *n == 0) return std::nullopt;
  return n;
}

ui::Node labelled_number_field(const Ws& ws, std::string_view label, std::string_view hint,
                               std::uint32_t value, ProjectNumber field) {
  return ui::div().cls("settings-field").child(
      ui::label().text(std::string(label)),
      ui::div().cls("number-row").child(
          ui::input()
              .cls("text-input settings-short-input")
              .attr("type", "number")
              .attr("min", "1")
              .attr("value", std::to_string(value))
              .on_input([ws, field](const std::string& text) {
                // Half-typed or out-of-range text is left in the input and nowhere else.
                if (auto n = number_field_value(text)) ws.set_number_field(field, *n);
              })),
      ui::p().cls("settings-hint").text(std::string(hint)));
}

}  // namespace mq
