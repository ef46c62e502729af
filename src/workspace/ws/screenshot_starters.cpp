// The two Screenshots starters: the checks made at the click, on the UI thread,
// before a job is spawned.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "src/core/text.h"
#include "src/imaging/export_plan.h"
#include "src/workspace/jobs/generate/missing_images.h"
#include "src/workspace/ws/screenshot_jobs.h"
#include "src/workspace/ws/ws.h"

namespace mq {

namespace {

// The newest prompt goes to the front of the history, so a cut at this length drops the oldest
// ones.
constexpr std::size_t kThemeHistoryLength = 20;

constexpr std::string_view kNoStoreSize = "Pick at least one store size";
constexpr std::string_view kNoLanguage = "Add a language with screenshots in the Languages step";

bool any_picked(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }

// Why a run would make nothing: refused before the job clears the last results.
std::optional<std::string> nothing_to_generate(const ProjectState& state) {
  // The folder can be empty here because just the plan's target flags are read, no path.
  const ExportPlan plan = fastlane_paths({}, state);
  if (!any_picked(plan.ios_targets) && !any_picked(plan.android_targets) && !any_picked(plan.desktop_targets)) {
    // The first reason found is the one shown: store sizes, then languages, then missing images.
    return std::string(kNoStoreSize);
  }
  if (state.locales.empty()) return std::string(kNoLanguage);
  return missing_images_message(state);
}

}  // namespace

void Ws::start_manual_generation() const {
  start_job<JobKind::Screenshots>(
      nothing_to_generate(project.peek()),
      GenerationState{GenerationState::Phase::GeneratingManual, {}},
      [&](JobLog log) { return generate_manual_screenshots(*this, std::move(log)); },
      JobShow::DrawerWhenRunning);
}

void Ws::start_ai_generation() const {
  AiGenerationInputs inputs;
  inputs.project_folder = project_dir();
  std::optional<std::string> reason;
  {
    // The reference ends with this block, before the history edit below sets the project signal;
    // what the job needs later is copied into `inputs`.
    const ProjectState& state = project.peek();
    reason = nothing_to_generate(state);
    inputs.theme_prompt = state.theme_prompt;
    inputs.locales = state.locales;
    inputs.plan = fastlane_paths(inputs.project_folder, state);
    inputs.desktop = state.platform_type == PlatformType::Desktop;
  }
  const std::string prompt(trim(inputs.theme_prompt));
  // A reason found above is kept, so the missing prompt is reported once nothing else stands in
  // the way.
  if (!reason && prompt.empty()) reason = "Please enter a theme prompt for AI generation.";
  if (!reason) {
    inputs.sources = sources_by_language(inputs.locales, project);
    (void)change_project([prompt](ProjectState& s) {
      // Erasing first moves a repeated prompt to the front instead of listing it twice: a, b, c
      // with b used again becomes b, a, c.
      std::erase(s.theme_history, prompt);
      s.theme_history.insert(s.theme_history.begin(), prompt);
      if (s.theme_history.size() > kThemeHistoryLength) s.theme_history.resize(kThemeHistoryLength);
    });
    const Settings& current = settings.peek();
    inputs.fal_key = current.fal_key;
    inputs.phone_style = current.phone_style;
    inputs.inference_steps = current.inference_steps;
  }
  // The lambda refers to this function's locals and moves `inputs` out, so it may run once at most
  // and must do so before this function returns.
  start_job<JobKind::Screenshots>(
      std::move(reason), GenerationState{GenerationState::Phase::GeneratingAi, {}},
      [&](JobLog log) { return generate_ai_screenshots(std::move(inputs), *this, std::move(log)); },
      JobShow::DrawerWhenRunning);
}

}  // namespace mq
