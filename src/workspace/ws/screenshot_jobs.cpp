#include "src/workspace/ws/screenshot_jobs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "src/workspace/runner/job_log_signal.h"

namespace mq {

namespace {

using Phase = GenerationState::Phase;

// What both jobs do first: the project's lists of the last run emptied (in memory
// only: a failed run saves nothing).
void begin_run(const Ws& ws) {
  ws.project.update([](ProjectState& s) {
    s.generated_urls.clear();
    s.output_paths.clear();
  });
}

// Each finished screen's preview joins the project's list at once (not saved);
// an address already there is not added again.
PreviewSink workspace_previews(Ws ws) {
  return [ws](std::string url) {
    ws.project.try_update([&](ProjectState& s) {
      const bool known = std::any_of(s.generated_urls.begin(), s.generated_urls.end(),
                                     [&](const std::string& u) { return u == url; });
      if (!known) s.generated_urls.push_back(std::move(url));
    });
  };
}

// Puts the written images into the workspace's project and saves the whole file.
Status record_outputs(const Ws& ws, const std::vector<ExportedImage>& written) {
  std::vector<OutputEntry> outputs;
  for (const ExportedImage& image : written) outputs.emplace_back(image.label, image.path.string());
  // The run is still in progress here, so the save keeps the window's lists: they
  // are the run's outputs first.
  ws.project.update([&](ProjectState& s) { s.output_paths = outputs; });
  return ws.change_project([outputs = std::move(outputs), previews = ws.project.peek().generated_urls](ProjectState& s) {
    s.output_paths = outputs;
    s.generated_urls = previews;
  });
}

}  // namespace

// Runs in the project view's scope: when the view goes, the frame is destroyed
// with it, so the writes after each await find the signals alive.
ui::Task<void> generate_manual_screenshots(Ws ws, JobLog log) {
  const ui::Signal<JobState> state = ws.job(JobKind::Screenshots).state;
  begin_run(ws);
  ProjectState copy = ws.project.peek();
  auto running =
      run_manual_generation(std::move(copy), ws.project_dir(), log, workspace_previews(ws));
  Result<std::vector<ExportedImage>> result = co_await std::move(running);
  if (!state.alive()) co_return;
  if (!result) {
    state.set(GenerationState::failed(result.error()));
    co_return;
  }
  const Status saved = record_outputs(ws, *result);
  state.set(saved ? GenerationState{Phase::Generated, {}} : GenerationState::failed(saved.error()));
}

ui::Task<void> generate_ai_screenshots(AiGenerationInputs inputs, Ws ws, JobLog log) {
  const ui::Signal<JobState> state = ws.job(JobKind::Screenshots).state;
  begin_run(ws);
  const std::size_t languages = inputs.locales.size();
  auto phase = [state](bool compositing) {
    state.try_set(GenerationState{compositing ? Phase::Compositing : Phase::GeneratingAi, {}});
  };
  auto running = run_ai_generation(std::move(inputs), log, workspace_previews(ws), phase);
  Result<std::vector<ExportedImage>> result = co_await std::move(running);
  if (!state.alive()) co_return;
  if (!result) {
    state.set(GenerationState::failed(result.error()));
    co_return;
  }
  if (const Status saved = record_outputs(ws, *result); !saved) {
    state.set(GenerationState::failed(saved.error()));
    co_return;
  }
  append_job_log(log, ai_done_line(languages));
  state.set(GenerationState{Phase::Generated, {}});
}

}  // namespace mq
