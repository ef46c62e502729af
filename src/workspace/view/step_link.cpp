/*
 * Draws one sidebar entry from the shared handle. The mark is computed here and not passed in by
 * the parent, and it decides the entry's icon, its class and the words in its tooltip.
 */
#include "src/workspace/view/step_link.h"

#include <fmt/format.h>

#include <string>

#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// Only a pending step shows its number; the other marks replace it.
ui::Node mark_content(StepMark mark, std::size_t number) {
  switch (mark) {
    case StepMark::Pending: return ui::text(std::to_string(number));
    case StepMark::Running: return ui::span().cls("spinner spinner-dark");
    case StepMark::NeedsAttention: return ui::text("!");
    case StepMark::Done: return check_icon();
  }
  return ui::empty();
}

}  // namespace

ui::Node StepLink(const StepLinkProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const StepMark mark = ws.step_state(p.step);
  const std::string_view title = step_info(p.step).title;
  // Copied for the click handler, which runs after the render, when the reference to the props may
  // no longer hold.
  const WorkspaceStep step = p.step;
  return ui::button()
      .cls(p.active ? "ws-step ws-step-active" : "ws-step")
      .attr_opt("aria-current", p.active ? std::optional<std::string>("step") : std::nullopt)
      .attr("title", fmt::format("{} \u2014 {}", title, step_mark_text(mark)))
      .on_click([ws, step] { ws.go_to_step(step); })
      .child(ui::span().cls(std::string(step_mark_class(mark))).child(mark_content(mark, p.number)),
             ui::span().cls("ws-step-label").text(std::string(title)));
}

}  // namespace mq
