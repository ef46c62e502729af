#include "src/workspace/view/job_drawer.h"

#include <string>

#include "src/workspace/view/job_log_view.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {

std::vector<DrawerChip> drawer_chips(const std::function<JobStatus(JobKind)>& status_of) {
  std::vector<DrawerChip> chips;
  for (JobKind kind : kAllJobKinds) {
    JobStatus status = status_of(kind);
    if (status.phase() != JobPhase::Idle) chips.push_back({kind, std::move(status)});
  }
  return chips;
}

std::string_view chip_dot_class(JobPhase phase) {
  switch (phase) {
    case JobPhase::Running: return "drawer-dot dot-run";
    case JobPhase::Finished: return "drawer-dot dot-ok";
    case JobPhase::Failed: return "drawer-dot dot-err";
    case JobPhase::Idle: break;
  }
  return "";
}

std::string_view chip_text(const JobStatus& status) {
  if (status.is_failed()) return "Failed";
  return status.text().value_or("");
}

DrawerSelection after_chip_click(DrawerSelection drawn, JobKind chip) {
  if (drawn.open && drawn.job == chip) return {false, drawn.job};
  return {true, chip};
}

namespace {

ui::Node chip_button(const Ws& ws, const DrawerChip& chip, DrawerSelection drawn) {
  const bool active = drawn.open && drawn.job == chip.kind;
  const JobKind kind = chip.kind;
  return ui::button()
      .cls(active ? "drawer-chip drawer-chip-active" : "drawer-chip")
      .on_click([ws, drawn, kind] {
        // Decided on the drawer as this chip saw it, not as it may be by now.
        const DrawerSelection next = after_chip_click(drawn, kind);
        if (next.open) {
          ws.drawer_job.set(next.job);
          ws.drawer_open.set(true);
        } else {
          ws.drawer_open.set(false);
        }
      })
      .child(ui::span().cls(std::string(chip_dot_class(chip.status.phase()))),
             ui::strong().text(std::string(job_kind_label(chip.kind))),
             ui::span().cls("drawer-chip-text").text(std::string(chip_text(chip.status))));
}

}  // namespace

ui::Node JobDrawer() {
  const Ws ws = ui::use_context<Ws>();
  // Registered on every render, also while nothing is drawn. It reads the log of
  // the job selected when it runs and the open flag, so it runs again with every
  // new line and every opening or closing; the selection itself is peeked, since
  // every change of it also writes the open flag.
  ui::use_effect([ws] {
    (void)ws.job_log(ws.drawer_job.peek()).read();
    ws.drawer_open.track();
    ui::eval_js(std::string(kScrollDrawerLogScript));  // not awaited; a failure is of no consequence
  });

  const JobStates states = ws.job_states();
  const std::vector<DrawerChip> chips = drawer_chips([&](JobKind kind) { return job_status(states, kind); });
  if (chips.empty()) return ui::empty();

  const DrawerSelection drawn{ws.drawer_open.read(), ws.drawer_job.read()};
  std::vector<ui::Node> chip_nodes;
  chip_nodes.reserve(chips.size());
  for (const DrawerChip& chip : chips) chip_nodes.push_back(chip_button(ws, chip, drawn));

  ui::Node bar = ui::div().cls("drawer-bar").child(
      ui::span().cls("drawer-title").text("Jobs"), ui::div().cls("drawer-chips").children(std::move(chip_nodes)),
      ui::button()
          .cls("btn btn-sm drawer-toggle")
          .on_click([ws] { ws.drawer_open.set(!ws.drawer_open.peek()); })
          .text(drawn.open ? "Hide log" : "Show log"));

  ui::Node section = ui::section().cls(drawn.open ? "drawer drawer-open" : "drawer").attr("aria-label", "Jobs");
  section.child(std::move(bar));
  if (drawn.open) {
    const JobStatus selected = job_status(states, drawn.job);
    ui::Node failure = ui::empty();
    if (selected.is_failed()) {
      failure = ui::p()
                    .cls("drawer-error")
                    .attr("role", "alert")
                    .child(warning_icon())
                    .text(std::string(selected.text().value_or("")));
    }
    // The log is a component of its own: a new line renders it, not the drawer.
    section.child(ui::div().cls("drawer-body").child(
        std::move(failure), ui::component(JobLogView, JobLogViewProps{ws.job_log(drawn.job)})));
  }
  return section;
}

}  // namespace mq
