// The plain values through which the workspace names its jobs and steps and
// reports their progress, and the record of a project's newest built files.
// None of them is stored in a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/project/project_state.h"
#include "src/workspace/model/file_labels.h"

namespace mq {

// The jobs of a project, in the job drawer's order.
enum class JobKind : std::uint8_t {
  Screenshots = 0,
  Build = 1,
  AppStoreListing = 2,
  IpaUpload = 3,
  AppReview = 4,
  PlayListing = 5,
  PlayRelease = 6,
};

inline constexpr std::array kAllJobKinds = {
    JobKind::Screenshots, JobKind::Build,       JobKind::AppStoreListing, JobKind::IpaUpload,
    JobKind::AppReview,   JobKind::PlayListing, JobKind::PlayRelease};

inline constexpr std::size_t kJobKinds = kAllJobKinds.size();

// The job's place in a table of the jobs (its number in the drawer's order).
constexpr std::size_t job_index(JobKind kind) { return static_cast<std::size_t>(kind); }

// Tables of the jobs are indexed by kind: every kind is listed, at its own number.
static_assert([] {
  for (std::size_t i = 0; i < kJobKinds; ++i) {
    if (job_index(kAllJobKinds[i]) != i) return false;
  }
  return true;
}());

// The chip text of the job in the drawer ("App Store listing", "App Review", …).
std::string_view job_kind_label(JobKind kind);

enum class JobPhase : std::uint8_t { Idle = 0, Running = 1, Finished = 2, Failed = 3 };

// A job's state as the user reads it: a phase, and for every phase but Idle the
// text shown with it (the running message, the result or the failure message).
class JobStatus {
 public:
  JobStatus() = default;
  static JobStatus idle() { return {}; }
  static JobStatus running(std::string text) { return {JobPhase::Running, std::move(text)}; }
  static JobStatus finished(std::string text) { return {JobPhase::Finished, std::move(text)}; }
  static JobStatus failed(std::string text) { return {JobPhase::Failed, std::move(text)}; }

  JobPhase phase() const { return phase_; }
  bool is_running() const { return phase_ == JobPhase::Running; }
  bool is_failed() const { return phase_ == JobPhase::Failed; }
  // Nothing while idle.
  std::optional<std::string_view> text() const {
    if (phase_ == JobPhase::Idle) return std::nullopt;
    return std::string_view(text_);
  }

  friend bool operator==(const JobStatus&, const JobStatus&) = default;

 private:
  JobStatus(JobPhase phase, std::string text) : phase_(phase), text_(std::move(text)) {}
  JobPhase phase_ = JobPhase::Idle;
  std::string text_;
};

// The stored state of the Build job.
struct BuildState {
  enum class Phase : std::uint8_t { Idle, Running, Finished, Failed };
  Phase phase = Phase::Idle;
  // The build script's name while Running and once Finished; the message when Failed.
  std::string text;

  static BuildState idle() { return {}; }
  static BuildState running(std::string script) { return {Phase::Running, std::move(script)}; }
  static BuildState finished(std::string script) { return {Phase::Finished, std::move(script)}; }
  static BuildState failed(std::string message) { return {Phase::Failed, std::move(message)}; }
  friend bool operator==(const BuildState&, const BuildState&) = default;
};

// The stored state of the App Store listing and Play listing jobs.
struct ListingState {
  enum class Phase : std::uint8_t { Idle, Uploading, Uploaded, Failed };
  Phase phase = Phase::Idle;
  std::string message;  // only when Failed

  static ListingState idle() { return {}; }
  static ListingState uploading() { return {Phase::Uploading, {}}; }
  static ListingState uploaded() { return {Phase::Uploaded, {}}; }
  static ListingState failed(std::string message) { return {Phase::Failed, std::move(message)}; }
  friend bool operator==(const ListingState&, const ListingState&) = default;
};

// The stored state of the Screenshots job: idle, one of three ways of generating
// (with the image service, by hand over flat colours, compositing the service's
// frames), generated, or failed with a message.
struct GenerationState {
  enum class Phase : std::uint8_t {
    Idle,
    GeneratingAi,
    GeneratingManual,
    Compositing,
    Generated,
    Failed
  };
  Phase phase = Phase::Idle;
  std::string message;  // only when Failed

  bool is_generating() const {
    return phase == Phase::GeneratingAi || phase == Phase::GeneratingManual ||
           phase == Phase::Compositing;
  }
  static GenerationState failed(std::string message) { return {Phase::Failed, std::move(message)}; }
  friend bool operator==(const GenerationState&, const GenerationState&) = default;
};

// The eight steps of the sidebar, in its order.
enum class WorkspaceStep : std::uint8_t {
  App = 0,
  Accounts = 1,
  Version = 2,
  Build = 3,
  Languages = 4,
  Screenshots = 5,
  Metadata = 6,  // titled "Store text"
  Submit = 7,
};

inline constexpr std::array<WorkspaceStep, 8> kAllSteps = {
    WorkspaceStep::App,      WorkspaceStep::Accounts,  WorkspaceStep::Version,
    WorkspaceStep::Build,    WorkspaceStep::Languages, WorkspaceStep::Screenshots,
    WorkspaceStep::Metadata, WorkspaceStep::Submit};

// The fixed texts of a step: the sidebar entry and navigation buttons (title), the
// sidebar heading (group), and the heading and hint above the step's page.
struct StepInfo {
  std::string_view title;
  std::string_view group;
  std::string_view heading;
  std::string_view hint;
  bool shown_for_desktop = false;
};

const StepInfo& step_info(WorkspaceStep step);

// The steps a project of this platform shows, in sidebar order: a desktop project
// has nothing to sign, build or submit, so it shows App, Languages and Screenshots.
std::vector<WorkspaceStep> visible_steps(PlatformType platform);

// A step's progress mark in the sidebar.
enum class StepMark : std::uint8_t { Pending = 0, Running = 1, NeedsAttention = 2, Done = 3 };

// "to do", "running", "needs attention", "done": the entry's tooltip.
std::string_view step_mark_text(StepMark mark);
// The class of the entry's mark, carrying the phase ("ws-step-mark mark-run", …).
std::string_view step_mark_class(StepMark mark);

// One built file: path, last modification, size in bytes.
using BuiltFile = ListedFile;

// The newest IPA, Android App Bundle and APK of a project, each possibly missing.
struct BuiltFiles {
  std::optional<BuiltFile> ipa;
  std::optional<BuiltFile> aab;
  std::optional<BuiltFile> apk;
  friend bool operator==(const BuiltFiles&, const BuiltFiles&) = default;
};

}  // namespace mq
