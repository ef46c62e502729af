// The Accounts step's connection tests, started on the handle so that a test
// outlives the page that asked and its result lands in the workspace's status.
#include <filesystem>
#include <string>
#include <utility>

#include "src/core/text.h"
#include "src/workspace/jobs/publish/store_checks.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"

namespace mq {

namespace {

ui::Task<void> write_result(ui::Signal<JobStatus> status, ui::Task<JobStatus> test) {
  JobStatus result = co_await std::move(test);
  status.try_set(std::move(result));  // the project may have closed meanwhile
}

}  // namespace

void Ws::start_app_store_check() const {
  asc_test.set(JobStatus::running("Connecting…"));
  std::string bundle_id(trim(project.peek().ios_bundle_id));
  ui::spawn_in(scope, write_result(asc_test, check_app_store_connection(project_dir(), std::move(bundle_id))));
}

void Ws::start_play_check() const {
  play_test.set(JobStatus::running("Connecting…"));
  std::string package(trim(project.peek().android_bundle_id));
  ui::spawn_in(scope, write_result(play_test, check_play_connection(project_dir(), std::move(package))));
}

}  // namespace mq
