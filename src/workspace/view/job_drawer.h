// The job drawer: the bar at the bottom of the project view that lists the jobs
// that have run, lets the user pick one and shows its failure and its log.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "src/workspace/model/job_types.h"
#include "ui/node.h"

namespace mq {

// Scrolls every drawer log to its end once the page has drawn the new lines.
inline constexpr std::string_view kScrollDrawerLogScript =
    "setTimeout(() => { for (const el of document.querySelectorAll('.drawer-log')) el.scrollTop = "
    "el.scrollHeight; }, 50);";

// One chip of the drawer's bar: a job that is not idle, with its status.
struct DrawerChip {
  JobKind kind;
  JobStatus status;
  friend bool operator==(const DrawerChip&, const DrawerChip&) = default;
};

// The chips, in job order: every job whose status is not idle.
std::vector<DrawerChip> drawer_chips(const std::function<JobStatus(JobKind)>& status_of);

// "drawer-dot dot-run", "drawer-dot dot-ok", "drawer-dot dot-err" (empty for idle).
std::string_view chip_dot_class(JobPhase phase);
// The status text, or "Failed" for a failed job (its message is in the drawer body).
std::string_view chip_text(const JobStatus& status);

// What the drawer shows: open or closed, and on which job.
struct DrawerSelection {
  bool open = false;
  JobKind job = JobKind::Screenshots;
  friend bool operator==(const DrawerSelection&, const DrawerSelection&) = default;
};

// The drawer after a click on `chip`, given the drawer as the chip was drawn: the
// active chip closes the drawer; any other chip selects its job and opens it.
DrawerSelection after_chip_click(DrawerSelection drawn, JobKind chip);

// The drawer itself: nothing while every job is idle; takes the workspace handle
// from the context and writes only its open flag and selection. Its log scrolls
// to the end whenever lines arrive or the drawer opens or closes.
ui::Node JobDrawer();

}  // namespace mq
