// The starters of the five publishing jobs and of the store status refresh. Each
// runs on the UI thread: it checks the job's precondition, writes the job's
// status and prepares the drawer, copies what the job needs out of the project
// (later edits do not reach a running job) and spawns the job in the project
// view's scope, so the job runs on when the user leaves the step. App Review
// without an uploaded build on record finishes its check once the IPA's version
// has been read on the blocking pool.
#include "src/workspace/ws/publish_starters.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

#include "src/core/text.h"
#include "src/workspace/checks/store_limits.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "src/workspace/jobs/publish/app_store_listing.h"
#include "src/workspace/jobs/publish/ipa_upload.h"
#include "src/workspace/jobs/publish/play_listing.h"
#include "src/workspace/jobs/publish/play_release.h"
#include "src/workspace/jobs/publish/review_submission.h"
#include "src/workspace/jobs/publish/store_status.h"
#include "src/workspace/mod/version.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"

namespace mq {

namespace {

constexpr std::string_view kInvalidVersion = "Set a valid version (e.g. 1.2.0) in the Version step.";
constexpr std::string_view kNoIpa = "No IPA yet — build one in the Build step.";
constexpr std::string_view kNoBuildToSubmit = "No build to submit — upload an IPA first.";
constexpr std::string_view kReadingIpaVersion = "Reading the IPA's version…";
constexpr std::string_view kNoAab = "No AAB yet — build one in the Build step.";

std::vector<ExportedImage> exported_images(const std::vector<OutputEntry>& entries) {
  std::vector<ExportedImage> out;
  out.reserve(entries.size());
  for (const auto& [label, path] : entries) out.push_back({label, std::filesystem::path(path)});
  return out;
}

void record(const Ws& ws, const PublishOutcome& outcome) {
  if (!outcome.release) return;
  const ReleaseEntry& r = *outcome.release;
  ws.record_release(r.platform, r.version, r.build, r.action);
}

// The end of a listing upload: the history first, then the final status. When
// the project has closed meanwhile the frame is destroyed with the view's scope
// and nothing below runs; the checks guard a status that went on its own.
ui::Task<void> finish_listing(Ws ws, ui::Signal<JobState> state, ui::Task<PublishOutcome> job) {
  PublishOutcome outcome = co_await std::move(job);
  if (!state.alive()) co_return;
  if (outcome.status.phase() == JobPhase::Finished) {
    record(ws, outcome);
    state.try_set(ListingState::uploaded());
  } else {
    state.try_set(ListingState::failed(std::string(outcome.status.text().value_or(""))));
  }
}

ui::Task<void> finish_job(Ws ws, ui::Signal<JobState> state, ui::Task<PublishOutcome> job) {
  PublishOutcome outcome = co_await std::move(job);
  if (!state.alive()) co_return;
  if (outcome.status.phase() == JobPhase::Finished) record(ws, outcome);
  state.try_set(std::move(outcome.status));
}

// Starts a publishing job: `run(log)` makes the job, and its end, the release
// record and the final status, is that of its kind of state.
template <JobKind kind, typename Run>
void start_publishing(const Ws& ws, std::optional<std::string> reason, JobStateType<kind> running,
                      Run run, JobShow show = JobShow::Drawer) {
  constexpr auto finish =
      std::is_same_v<JobStateType<kind>, ListingState> ? finish_listing : finish_job;
  ws.start_job<kind>(
      std::move(reason), std::move(running),
      [&](JobLog log) { return finish(ws, ws.job(kind).state, run(std::move(log))); }, show);
}

// The card that asked may be gone when the refresh ends (the user left the
// Submit step): its signals then take nothing and the result is dropped.
ui::Task<void> finish_refresh(ui::Signal<std::vector<StoreStatusRow>> rows, ui::Signal<JobStatus> status,
                              ui::Task<StoreStatusResult> refresh) {
  StoreStatusResult result = co_await std::move(refresh);
  rows.try_set(std::move(result.rows));
  status.try_set(std::move(result.status));
}

// App Review with the build it submits, or refused without one. A start that
// follows the reading of the IPA's version does not show the job again: the
// drawer showed it at the click.
void start_review(const Ws& ws, ReviewInputs inputs, std::optional<BuildToSubmit> pick,
                  JobShow show = JobShow::Drawer) {
  std::optional<std::string> reason;
  JobStatus running;
  if (pick) {
    running = JobStatus::running(fmt::format("Submitting {} ({})…", pick->version, pick->build));
    inputs.version = std::move(pick->version);
    inputs.build = pick->build;
  } else {
    reason = std::string(kNoBuildToSubmit);
  }
  start_publishing<JobKind::AppReview>(
      ws, std::move(reason), std::move(running),
      [&](JobLog log) { return run_review_submission(std::move(inputs), std::move(log)); }, show);
}

// Without an uploaded build on record, the build comes from the IPA itself. The
// archive is read on the blocking pool: that runs `unzip` and `plutil` to
// completion (only a Mac has all of them), and the window keeps answering
// meanwhile. The inputs are the project's as it was at the click.
ui::Task<void> review_from_ipa(Ws ws, ReviewInputs inputs, std::filesystem::path ipa) {
  auto read = [ipa] { return read_ipa_version(ipa); };
  auto reading = ui::run_blocking_result(std::move(read));
  Result<std::optional<std::pair<std::string, std::uint32_t>>> got = co_await std::move(reading);
  if (!ws.job(JobKind::AppReview).state.alive()) co_return;
  std::optional<BuildToSubmit> pick;
  if (got && *got) pick = BuildToSubmit{std::move((*got)->first), (*got)->second};
  start_review(ws, std::move(inputs), std::move(pick), JobShow::AlreadyShown);
}

}  // namespace

std::optional<BuildToSubmit> newest_uploaded_build(const std::vector<ReleaseRecord>& releases) {
  for (const ReleaseRecord& r : releases) {
    if (r.platform == "ios" && r.action == kUploadedBuildAction) return BuildToSubmit{r.version, r.build};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> play_release_note(
    std::string_view language, const std::map<std::string, StoreText>& store_texts) {
  auto entry = store_texts.find(std::string(language));
  if (entry == store_texts.end()) return std::nullopt;
  std::string_view whats_new = trim(entry->second.whats_new);
  if (whats_new.empty()) return std::nullopt;
  return std::pair{play_language_code(language), first_code_points(whats_new, kPlayReleaseNoteLimit)};
}

std::vector<std::pair<std::string, std::string>> play_release_notes(
    const std::vector<std::string>& languages, const std::map<std::string, StoreText>& store_texts) {
  std::vector<std::pair<std::string, std::string>> notes;
  for (const std::string& language : languages) {
    if (auto note = play_release_note(language, store_texts)) notes.push_back(std::move(*note));
  }
  return notes;
}

void Ws::start_app_store_listing() const {
  const std::filesystem::path dir = project_dir();
  const ProjectState& s = project.peek();
  std::string version(trim(s.version));
  std::optional<std::string> reason;
  if (!is_valid_version(version)) {
    reason = std::string(kInvalidVersion);
  } else {
    // The store would refuse a text past its limit part way through: nothing is sent.
    reason = listing_upload_blocker(s, StoreListing::AppStore);
  }
  start_publishing<JobKind::AppStoreListing>(
      *this, std::move(reason), ListingState::uploading(),
      [&](JobLog log) {
        AppStoreListingInputs inputs{dir,
                                     s.ios_bundle_id,
                                     std::move(version),
                                     s.app_name,
                                     s.locales,
                                     s.store_texts,
                                     s.support_url,
                                     exported_images(s.output_paths),
                                     dir / "fastlane" / "screenshots" / "ios"};
        return upload_app_store_listing(std::move(inputs), std::move(log));
      },
      JobShow::DrawerEmptyingLog);
}

void Ws::start_ipa_upload() const {
  const std::filesystem::path dir = project_dir();
  const std::optional<BuiltFile> ipa = built_files.peek().ipa;
  std::optional<std::string> reason;
  if (!ipa) reason = std::string(kNoIpa);
  start_publishing<JobKind::IpaUpload>(
      *this, std::move(reason), JobStatus::running("Uploading IPA…"),
      [&](JobLog log) { return upload_ipa(dir, ipa->path, std::move(log)); });
}

void Ws::start_review_submission() const {
  const ProjectState& s = project.peek();
  ReviewInputs inputs{project_dir(), std::string(trim(s.ios_bundle_id)), "", 0, s.exempt_encryption};
  std::optional<BuildToSubmit> pick = newest_uploaded_build(s.releases);
  const std::optional<BuiltFile> ipa = built_files.peek().ipa;
  if (pick || !ipa) {
    start_review(*this, std::move(inputs), std::move(pick));
    return;
  }
  // Running while the archive is read: the button is off, so a second click
  // cannot start a second submission meanwhile. The log is emptied once the job
  // itself starts.
  show_job(JobKind::AppReview);
  job(JobKind::AppReview).state.set(JobStatus::running(std::string(kReadingIpaVersion)));
  spawn_job(review_from_ipa(*this, std::move(inputs), ipa->path));
}

void Ws::start_play_listing() const {
  const std::filesystem::path dir = project_dir();
  const ProjectState& s = project.peek();
  // The languages are read when the job reaches them, from the project as it is
  // then; a project closed meanwhile ends the job with the view's scope.
  ui::Signal<ProjectState> live = project;
  start_publishing<JobKind::PlayListing>(
      *this, listing_upload_blocker(s, StoreListing::GooglePlay), ListingState::uploading(),
      [&](JobLog log) {
        PlayListingInputs inputs{dir,
                                 s.android_bundle_id,
                                 exported_images(s.output_paths),
                                 s.store_texts,
                                 s.app_name,
                                 std::string(trim(s.version)),
                                 [live] {
                                   const ProjectState& now = live.peek();
                                   return PlayLanguages{now.locales, now.locale};
                                 }};
        return upload_play_listing(std::move(inputs), std::move(log));
      },
      JobShow::DrawerEmptyingLog);
}

void Ws::start_play_release() const {
  const std::filesystem::path dir = project_dir();
  const std::optional<BuiltFile> aab = built_files.peek().aab;
  std::optional<std::string> reason;
  if (!aab) {
    reason = std::string(kNoAab);
  } else if (std::optional<std::string> failure = first_failure(aab_checks.peek())) {
    // A bundle whose check failed (wrong signer, package, version or target) is not sent.
    reason = "Not released \u2014 Build checks: " + *failure;
  }
  const ProjectState& s = project.peek();
  start_publishing<JobKind::PlayRelease>(
      *this, std::move(reason), JobStatus::running(fmt::format("Releasing to {}…", s.play_track)),
      [&](JobLog log) {
        PlayReleaseInputs inputs{dir,
                                 s.project_slug,
                                 s.android_bundle_id,
                                 *aab,
                                 s.play_track,
                                 std::string(trim(s.version)),
                                 s.play_release_status,
                                 play_release_notes(s.locales, s.store_texts)};
        return run_play_release(std::move(inputs), std::move(log));
      });
}

void Ws::start_store_status_refresh(ui::Signal<std::vector<StoreStatusRow>> rows, ui::Signal<JobStatus> status) const {
  const std::filesystem::path dir = project_dir();
  status.set(JobStatus::running("Asking the stores…"));
  const ProjectState& s = project.peek();
  StoreStatusInputs inputs{dir, s.ios_bundle_id, s.android_bundle_id, s.platform_type};
  ui::spawn_in(scope, finish_refresh(rows, status, refresh_store_status(std::move(inputs))));
}

}  // namespace mq
