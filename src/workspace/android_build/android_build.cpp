#include "src/workspace/android_build/android_build.h"

#include <utility>

#include "src/workspace/runner/run_streaming.h"

namespace mq {

ui::Task<Result<std::filesystem::path>> build_android(AndroidBuildRequest request, JobLog log) {
  MQ_CO_ASSIGN_OR_RETURN(auto plan, check_android_build(std::move(request), log));

  MQ_CO_TRY(clean_android_output(plan, log));
  append_job_log(log, dx_log_line(plan));
  // Awaited tasks are named locals: g++ 12 mishandles temporaries that live across
  // a co_await inside one expression.
  auto dx_run = run_streaming(dx_command(plan), std::string(dx_run_name(plan)), log);
  const Status dx = co_await std::move(dx_run);
  // Whether dx got far enough is decided by the repair alone: its own last Gradle
  // step may fail on duplicate icons, which the repair removes.
  if (!dx) append_job_log(log, dx_failure_line(dx.error()));

  MQ_CO_TRY(repair_android_project(plan, log));

  append_job_log(log, gradle_log_line(plan));
  auto gradle_run = run_streaming(gradle_command(plan), "Gradle", log);
  MQ_CO_TRY(co_await std::move(gradle_run));

  co_return finish_android_build(plan, log);
}

}  // namespace mq
