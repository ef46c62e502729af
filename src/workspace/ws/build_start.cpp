// The Build job's starter and task: the blocker check, the job's state and log,
// and the build number raised after a release build.
#include <utility>

#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/jobs/build/build_job.h"
#include "src/workspace/ws/ws.h"

namespace mq {

namespace {

// Runs in the project view's scope. When the view (or the project) is gone before
// the build ends, its final status has nowhere to go and is dropped: the writes
// below use try_set, and a frame suspended in the job is destroyed with the scope.
ui::Task<void> build_task(BuildInputs inputs, std::string script, Ws ws, JobLog log) {
  const std::filesystem::path folder = inputs.project_dir;
  const ui::Signal<JobState> state = ws.job(JobKind::Build).state;
  Status outcome = co_await run_build_job(std::move(inputs), script, log, ws.services->store);
  if (!state.alive()) co_return;
  if (outcome) {
    state.try_set(BuildState::finished(script));
    ws.raise_build_number_after_release(folder, script);
  } else {
    state.try_set(BuildState::failed(outcome.error()));
  }
  raise_refresh(ws.refresh);
}

}  // namespace

void Ws::start_build(std::string script) const {
  BuildInputs inputs = gather_build_inputs(project_dir(), project.peek(), settings.peek());
  std::optional<std::string> blocker = services->store ? build_blocker(inputs, script, *services->store)
                                                       : build_blocker(inputs, script);
  if (!blocker) build_label.set(script);
  start_job<JobKind::Build>(std::move(blocker), BuildState::running(script), [&](JobLog log) {
    return build_task(std::move(inputs), script, *this, log);
  });
}

}  // namespace mq
