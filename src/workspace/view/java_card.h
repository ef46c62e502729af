// The Build page's Java card: which Java the builds use, the choice among the
// installed ones, a warning when the pick cannot build the project, ways to
// install one, and the terminal panel. The card itself is declared in
// build_cards.h; these are its loads and its installer task.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/workspace/model/job_types.h"
#include "src/workspace/runner/job_log_signal.h"
#include "src/workspace/view/build_card_services.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// The Java scan on the blocking pool; an empty list when it ended abnormally.
ui::Task<std::vector<JavaInstall>> load_java_installs(BuildCardServices services);

// Package-manager detection on the blocking pool, once `scanned` (the first Java
// scan has ended, so detection finds its result cached); nothing before that,
// and nothing found when it ended abnormally.
ui::Task<std::optional<PackageManagers>> load_package_managers(BuildCardServices services,
                                                               bool scanned);

// Runs an option's program as the "installer" job into the install log; a success
// raises `rescan`, which asks for a fresh scan.
ui::Task<void> run_java_installer(RunProgram program, std::uint32_t major, JobLines log,
                                  ui::Signal<JobStatus> status, ui::Signal<std::uint32_t> rescan);

}  // namespace mq
