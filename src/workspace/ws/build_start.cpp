// The Build job's starter and task: the blocker check, the job's state and log,
// and the build number raised after a release build.
#include <utility>

#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/jobs/build/build_job.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"

namespace mq {

namespace {

// Runs in the project view's scope. When the view (or the project) is gone before
// the build ends, its final status has nowhere to go and is dropped: the writes
// below use try_set, and a frame suspended in the job is destroyed with the scope.
ui::Task<void> build_task(BuildInputs inputs, std::string script, Ws ws) {
  const std::filesystem::path folder = inputs.project_dir;
  JobLog log = signal_job_log(ws.build_log);
  Status outcome = co_await run_build_job(std::move(inputs), script, log, ws.services->store);
  if (!ws.build_state.alive()) co_return;
  if (outcome) {
    ws.build_state.try_set(BuildState::finished(script));
    ws.raise_build_number_after_release(folder, script);
  } else {
    ws.build_state.try_set(BuildState::failed(outcome.error()));
  }
  raise_refresh(ws.refresh);
}

}  // namespace

void Ws::start_build(std::string script) const {
  BuildInputs inputs = gather_build_inputs(project_dir(), project.peek(), settings.peek());
  std::optional<std::string> blocker = services->store ? build_blocker(inputs, script, *services->store)
                                                       : build_blocker(inputs, script);
  if (blocker) {
    build_state.set(BuildState::failed(std::move(*blocker)));
  } else {
    build_state.set(BuildState::running(script));
    build_log.set({});
    build_label.set(script);
    spawn_build(build_task(std::move(inputs), script, *this));
  }
  show_job(JobKind::Build);
}

ui::TaskId Ws::spawn_build(ui::Task<void> task) const { return ui::spawn_in(scope, std::move(task)); }

}  // namespace mq
