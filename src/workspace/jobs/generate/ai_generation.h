// The AI-style screenshot run: for every store language and every raw screenshot
// of it, a device frame drawn by the image service, the screenshot pasted into its
// grey screen and the result written at every selected store size. The window's
// "Generate with AI" job runs it; it reports its phases, log lines and previews
// through the sinks it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/imaging/export_plan.h"
#include "src/imaging/store_export.h"
#include "src/project/project_state.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "src/workspace/runner/job_log.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// A language code and copies of its raw screenshot paths.
using SourcesByLanguage = std::map<std::string, std::vector<std::string>>;

// Each code of `locales` with a copy of its raw screenshots (`locale_sources_for`).
SourcesByLanguage sources_by_language(const std::vector<std::string>& locales,
                                      const ui::Signal<ProjectState>& project);

// What the run works on, all taken when the user asked for it: later edits of the
// project or the settings do not reach a running job.
struct AiGenerationInputs {
  std::string fal_key;
  std::string phone_style;
  std::uint32_t inference_steps = 28;
  std::vector<std::string> locales;
  SourcesByLanguage sources;
  ExportPlan plan;
  std::string theme_prompt;  // as the project holds it, not trimmed
  bool desktop = false;
  std::filesystem::path project_folder;
};

// Told when a screen's compositing starts (true) and when the run goes back to
// reading, requesting and downloading (false).
using CompositingSink = std::function<void(bool compositing)>;

// "No fal.ai API key set. …" for an empty key.
inline constexpr std::string_view kNoFalKeyMessage =
    "No fal.ai API key set. Add it in Settings (the gear in the header).";

// The closing log line of a run over `languages` languages, written once its
// result is saved.
std::string ai_done_line(std::size_t languages);

// Runs the whole AI generation, one screen after another; the result lists every
// written image (languages, then screens, then sizes), an error the first
// failure's text (not logged). Nothing is requested with an empty key, and nothing
// is deleted unless every code can be a folder name inside the project. Runs on
// the UI thread, as do the sinks.
ui::Task<Result<std::vector<ExportedImage>>> run_ai_generation(AiGenerationInputs inputs, JobLog log,
                                                              PreviewSink preview,
                                                              CompositingSink compositing);

}  // namespace mq
