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
#include "ui/async.h"

namespace mq {

namespace {

constexpr std::size_t kThemeHistoryLength = 20;

constexpr std::string_view kNoStoreSize = "Pick at least one store size";
constexpr std::string_view kNoLanguage = "Add a language with screenshots in the Languages step";

bool any_picked(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }

// Why a run would make nothing: refused before the job clears the last results.
std::optional<std::string> nothing_to_generate(const ProjectState& state) {
  const ExportPlan plan = fastlane_paths({}, state);
  if (!any_picked(plan.ios_targets) && !any_picked(plan.android_targets) && !any_picked(plan.desktop_targets)) {
    return std::string(kNoStoreSize);
  }
  if (state.locales.empty()) return std::string(kNoLanguage);
  return missing_images_message(state);
}

}  // namespace

void Ws::start_manual_generation() const {
  if (auto missing = nothing_to_generate(project.peek())) {
    screenshots_state.set(GenerationState::failed(std::move(*missing)));
    return;
  }
  spawn_manual_generation();
}

void Ws::start_ai_generation() const {
  AiGenerationInputs inputs;
  inputs.project_folder = project_dir();
  {
    const ProjectState& state = project.peek();
    if (auto missing = nothing_to_generate(state)) {
      screenshots_state.set(GenerationState::failed(std::move(*missing)));
      return;
    }
    inputs.theme_prompt = state.theme_prompt;
    inputs.locales = state.locales;
    inputs.plan = fastlane_paths(inputs.project_folder, state);
    inputs.desktop = state.platform_type == PlatformType::Desktop;
  }
  inputs.sources = sources_by_language(inputs.locales, project);

  const std::string prompt(trim(inputs.theme_prompt));
  if (prompt.empty()) {
    screenshots_state.set(GenerationState::failed("Please enter a theme prompt for AI generation."));
    return;
  }
  (void)change_project([prompt](ProjectState& s) {
    std::erase(s.theme_history, prompt);
    s.theme_history.insert(s.theme_history.begin(), prompt);
    if (s.theme_history.size() > kThemeHistoryLength) s.theme_history.resize(kThemeHistoryLength);
  });

  const Settings& current = settings.peek();
  inputs.fal_key = current.fal_key;
  inputs.phone_style = current.phone_style;
  inputs.inference_steps = current.inference_steps;
  spawn_ai_generation(std::move(inputs));
}

void Ws::spawn_manual_generation() const { ui::spawn_in(scope, generate_manual_screenshots(*this)); }

void Ws::spawn_ai_generation(AiGenerationInputs inputs) const {
  ui::spawn_in(scope, generate_ai_screenshots(std::move(inputs), *this));
}

}  // namespace mq
