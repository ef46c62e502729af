#include "src/workspace/android_build/android_build.h"

#include <utility>

#include "src/workspace/jobs/run_streaming.h"

namespace mq {

ui::Task<Result<std::filesystem::path>> build_android(AndroidBuildRequest request, JobLog log) {
  auto plan = check_android_build(std::move(request), log);
  if (!plan) co_return make_error(plan.error());

  clean_android_output(*plan, log);
  append_job_log(log, dx_log_line(*plan));
  // Awaited tasks are named locals: g++ 12 mishandles temporaries that live across
  // a co_await inside one expression.
  auto dx_run = run_streaming(dx_command(*plan), std::string(dx_run_name(*plan)), log);
  const Status dx = co_await std::move(dx_run);
  // Whether dx got far enough is decided by the repair alone: its own last Gradle
  // step may fail on duplicate icons, which the repair removes.
  if (!dx) append_job_log(log, dx_failure_line(dx.error()));

  if (Status repaired = repair_android_project(*plan, log); !repaired) co_return make_error(repaired.error());

  append_job_log(log, gradle_log_line(*plan));
  auto gradle_run = run_streaming(gradle_command(*plan), "Gradle", log);
  const Status gradle = co_await std::move(gradle_run);
  if (!gradle) co_return make_error(gradle.error());

  co_return finish_android_build(*plan, log);
}

}  // namespace mq
