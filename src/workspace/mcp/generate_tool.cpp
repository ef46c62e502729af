/*
 * Runs the screenshot generation to its end inside the call, then stores what it made in the
 * project. The run works on its own copy of the state without this code holding the lock;
 * record_generated_screenshots takes it only for the short load, change and save afterwards.
 */
#include "src/workspace/mcp/generate_tool.h"

#include <set>
#include <utility>

#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "src/workspace/mcp/inline_task.h"
#include "src/workspace/mcp/project_access.h"

namespace mq {

namespace fs = std::filesystem;

Status record_generated_screenshots(const fs::path& folder, const std::vector<std::string>& urls,
                                    const std::vector<ExportedImage>& written) {
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  // Loads again instead of reusing the state given to the run, so edits saved during the run are
  // kept.
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));
  state.generated_urls = urls;
  state.output_paths.clear();
  for (const ExportedImage& image : written) {
    state.output_paths.emplace_back(image.label, image.path.string());
  }
  return save_project_state(folder, state);
}

ToolResult generate_screenshots_tool(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto state, load_and_sync_project(folder));

  const JobLog log = memory_job_log();
  std::vector<std::string> urls;
  // The callback holds a reference to urls, which is sound because run_task_inline returns only
  // after the task has ended.
  auto generating = run_manual_generation(std::move(state), folder, log,
                                          [&urls](std::string url) { urls.push_back(std::move(url)); });
  // A failed run returns here, leaving the recorded URLs and paths untouched.
  MQ_ASSIGN_OR_RETURN(auto written, run_task_inline(std::move(generating)));
  MQ_TRY(record_generated_screenshots(folder, urls, written));
  MQ_ASSIGN_OR_RETURN(auto after, load_and_sync_project(folder));
  // The set sorts and merges: /a/1.png, /a/2.png and /b/3.png give /a and /b.
  std::set<std::string> folders;
  for (const OutputEntry& entry : after.output_paths) {
    const fs::path parent = fs::path(entry.second).parent_path();
    if (!parent.empty()) folders.insert(parent.string());
  }
  return McpJson{{"files", written.size()},
                 {"folders", McpJson(std::vector<std::string>(folders.begin(), folders.end()))},
                 {"log", log_tail(log.lines())}};
}

}  // namespace mq
