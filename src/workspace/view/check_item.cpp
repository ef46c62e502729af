/*
 * Builds the list items that check lists are made of. Passing, failing and not-applicable rows
 * share one shape, a mark followed by a text block of head and detail, and differ in their class
 * and mark, so the stylesheet can treat them alike.
 */
#include "src/workspace/view/check_item.h"

#include <utility>

#include "src/workspace/view/status_pill.h"

namespace mq {

ui::Node check_item(bool ok, ui::Node head, std::string detail) {
  return ui::li()
      .cls(ok ? "check-row check-ok" : "check-row check-bad")
      .child(ui::span().cls("check-mark").child(ok ? check_icon() : warning_icon()),
             ui::div().cls("check-text").child(std::move(head),
                                                ui::span().cls("check-detail").text(std::move(detail))));
}

ui::Node not_applicable_item(std::string_view label, std::string detail) {
  // The dash is only decoration, so it is hidden from screen readers; the label and detail carry
  // the meaning.
  return ui::li()
      .cls("check-row check-na")
      .child(ui::span().cls("check-mark").attr("aria-hidden", "true").text("\u2013"),
             ui::div().cls("check-text").child(check_head(label),
                                                ui::span().cls("check-detail").text(std::move(detail))));
}

ui::Node check_head(std::string_view label) {
  return ui::div().cls("check-head").child(ui::span().cls("check-label").text(std::string(label)));
}

}  // namespace mq
