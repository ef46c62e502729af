/*
 * Supplies the fixed texts for jobs, steps and marks, and picks the steps a platform shows. Job
 * and mark texts come from switches, step texts from a constant table indexed by the step's
 * number. The visible steps are found by walking all steps in order and asking that table about
 * each one. The texts are views of string literals, so they stay valid for the whole run.
 */
#include "src/workspace/model/job_types.h"

namespace mq {

std::string_view job_kind_label(JobKind kind) {
  switch (kind) {
    case JobKind::Screenshots: return "Screenshots";
    case JobKind::Build: return "Build";
    case JobKind::AppStoreListing: return "App Store listing";
    case JobKind::IpaUpload: return "IPA upload";
    case JobKind::AppReview: return "App Review";
    case JobKind::PlayListing: return "Play listing";
    case JobKind::PlayRelease: return "Play release";
  }
  // Reached only by a number that is no listed kind; the switch has no default, so a compiler can
  // warn about a kind left out.
  return "";
}

namespace {

// The rows must stand in the order of WorkspaceStep. The array size does not prove that a row is
// present: with one too few, the last step would get empty texts.
constexpr std::array<StepInfo, 8> kStepInfo = {{
    {"App", "Setup", "App identity",
     "Name, identifiers and platforms. They feed the build scripts and the store lookups.", true},
    {"Accounts", "Setup", "Accounts & signing",
     "Signing identity and store API keys, checked here so nothing fails halfway through a build "
     "or an upload.",
     false},
    {"Version", "Build", "Version & build numbers",
     "What this release is called in the stores, and the build numbers the next builds will use.",
     false},
    {"Build", "Build", "Build",
     "Produce the bundles you ship. Builds run in the background \u2014 you can move on to other "
     "steps meanwhile.",
     false},
    {"Languages", "Store listing", "Languages & source screens",
     "Pick the store languages, then add the raw app screenshots and their captions for each one.",
     true},
    {"Screenshots", "Store listing", "Screenshots",
     "Choose the sizes and a style, then generate the store-ready images.", true},
    {"Store text", "Store listing", "Store text",
     "Descriptions, keywords and release notes for each language, sent with the listing.", false},
    {"Submit", "Release", "Submit to stores",
     "Upload the listing, upload the build, then send it to App Review or a Play track.", false},
}};

}  // namespace

// The index is not checked, so the step must be one of the eight enumerators.
const StepInfo& step_info(WorkspaceStep step) { return kStepInfo[static_cast<std::size_t>(step)]; }

std::vector<WorkspaceStep> visible_steps(PlatformType platform) {
  std::vector<WorkspaceStep> steps;
  for (WorkspaceStep step : kAllSteps) {
    // Other platforms keep all eight steps; Desktop keeps the rows whose last value is true.
    if (platform != PlatformType::Desktop || step_info(step).shown_for_desktop) {
      steps.push_back(step);
    }
  }
  return steps;
}

std::string_view step_mark_text(StepMark mark) {
  switch (mark) {
    case StepMark::Pending: return "to do";
    case StepMark::Running: return "running";
    case StepMark::NeedsAttention: return "needs attention";
    case StepMark::Done: return "done";
  }
  return "";
}

// The base class is in each mark's text, so the result replaces the whole class attribute; Pending
// has no class of its own.
std::string_view step_mark_class(StepMark mark) {
  switch (mark) {
    case StepMark::Pending: return "ws-step-mark";
    case StepMark::Running: return "ws-step-mark mark-run";
    case StepMark::NeedsAttention: return "ws-step-mark mark-attn";
    case StepMark::Done: return "ws-step-mark mark-done";
  }
  return "";
}

}  // namespace mq
