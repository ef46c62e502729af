#include "src/workspace/view/job_drawer.h"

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

}  // namespace mq
