// Stand-ins for the step pages until each step's own page replaces it: the step's
// title and group, and a plain note that there is nothing to do here yet.
#include "src/workspace/view/step_pages.h"

#include <string>

#include "src/workspace/view/job_types.h"

namespace mq {

namespace {

ui::Node unbuilt_step(WorkspaceStep step) {
  const StepInfo& info = step_info(step);
  return ui::section()
      .cls("card step-unbuilt")
      .child(ui::p().cls("card-eyebrow").text(std::string(info.group)),
             ui::h2().text(std::string(info.title)),
             ui::p().cls("muted").text("This step is not built yet."));
}

}  // namespace

ui::Node ScreenshotsStep() { return unbuilt_step(WorkspaceStep::Screenshots); }

}  // namespace mq
