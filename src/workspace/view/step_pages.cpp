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

ui::Node AppStep() { return unbuilt_step(WorkspaceStep::App); }
ui::Node AccountsStep() { return unbuilt_step(WorkspaceStep::Accounts); }
ui::Node VersionStep() { return unbuilt_step(WorkspaceStep::Version); }
ui::Node BuildStep() { return unbuilt_step(WorkspaceStep::Build); }
ui::Node LanguagesStep() { return unbuilt_step(WorkspaceStep::Languages); }
ui::Node MetadataStep() { return unbuilt_step(WorkspaceStep::Metadata); }
ui::Node SubmitStep() { return unbuilt_step(WorkspaceStep::Submit); }

}  // namespace mq
