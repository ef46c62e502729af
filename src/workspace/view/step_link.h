// One entry of the project view's step sidebar: the step's mark and title; a
// click shows the step. Takes the workspace handle from the context.
#pragma once

#include <cstddef>

#include "src/workspace/model/job_types.h"
#include "ui/node.h"

namespace mq {

struct StepLinkProps {
  std::size_t number = 1;  // the 1-based position as shown (a desktop project shows three)
  WorkspaceStep step = WorkspaceStep::App;
  bool active = false;  // the step whose page is shown
  friend bool operator==(const StepLinkProps&, const StepLinkProps&) = default;
};

ui::Node StepLink(const StepLinkProps& p);

}  // namespace mq
