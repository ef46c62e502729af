/*
 * Works out the mark of a workspace step from the values passed in, keeping nothing between calls.
 * `step_state` picks the function for the step and hands it the parts of the project, settings and
 * facts it reads. The functions mostly return at the first test that settles the mark, so the
 * order of the tests is their precedence: a running job outranks a failed one, and both outrank
 * what files or records say. `accounts_mark` and the language steps count or combine results
 * first, and `screenshots_mark` also asks the file system.
 */
#include "src/workspace/ws/step_marks.h"

#include <system_error>

#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/publish/publish_outcome.h"
#include "src/workspace/mod/version.h"

namespace mq {

namespace {

bool is_blank(std::string_view text) { return trim(text).empty(); }

}  // namespace

// Versions are compared as plain text, so "1.2" does not match "1.2.0", and a caller has to trim
// its version first, as `submit_mark` does. An empty prefix would match any action.
bool has_release(const ProjectState& state, std::string_view platform, std::string_view version,
                 std::string_view action_prefix) {
  for (const ReleaseRecord& r : state.releases) {
    if (r.platform == platform && r.version == version && starts_with(r.action, action_prefix)) {
      return true;
    }
  }
  return false;
}

StepMark app_mark(const ProjectState& state, const GitState& git,
                  const std::vector<PackageMismatch>& package_findings) {
  const bool ios = involves_ios(state.platform_type);
  const bool android = involves_android(state.platform_type);
  // An identifier is required just for a platform the project ships to: a blank Android package
  // does not hold back an iOS project.
  if (is_blank(state.app_name) || is_blank(state.project_slug) ||
      (ios && is_blank(state.ios_bundle_id)) || (android && is_blank(state.android_bundle_id))) {
    return StepMark::Pending;
  }
  // Package findings matter for Android alone, and they outrank the push state below.
  if (android && !package_findings.empty()) return StepMark::NeedsAttention;
  // Uncommitted changes do not count: the work only has to be pushed somewhere.
  const bool pushed = git.is_repo && git.remote.has_value() && git.unpushed == 0u;
  return pushed ? StepMark::Done : StepMark::NeedsAttention;
}

StepMark accounts_mark(const ProjectState& state, const Settings& settings,
                       const StepFacts& facts) {
  // One entry per check that applies, so the total varies. With both mobile platforms and no Apple
  // tools there are five: App Store credentials, Play credentials, Android signing, tracked
  // secrets and backup. With the tools there are seven.
  std::vector<bool> checks;
  // Only a failed connection test fails its check; one never run, running or
  // finished does not.
  const auto store_ok = [](const std::vector<CheckRow>& rows, const JobStatus& test) {
    return all_ok(rows) && !test.is_failed();
  };
  if (involves_ios(state.platform_type)) {
    // The signing identity and the profile are set up on the Mac that builds.
    if (facts.apple_tools) {
      checks.push_back(!is_blank(settings.apple_identity));
      // A missing profile fails the check before the second half would dereference it.
      checks.push_back(
          facts.profile.has_value() &&
          all_ok(profile_checks(*facts.profile, state.ios_bundle_id, settings.apple_identity)));
    }
    checks.push_back(store_ok(facts.store_credentials.app_store, facts.asc_test));
  }
  if (involves_android(state.platform_type)) {
    checks.push_back(store_ok(facts.store_credentials.google_play, facts.play_test));
    checks.push_back(all_ok(android_signing_checks(facts.signing)));
  }
  // This check and the next are added whatever the platform, so the list is never empty and zero
  // passed can't be taken for all passed below.
  checks.push_back(facts.tracked_secrets.empty());
  checks.push_back(facts.backup_state == BackupState::Fresh);

  std::size_t passed = 0;
  for (bool ok : checks) passed += ok ? 1 : 0;
  if (passed == checks.size()) return StepMark::Done;
  // With five checks, none passed is Pending, one to four NeedsAttention, and five have already
  // returned Done.
  if (passed == 0) return StepMark::Pending;
  return StepMark::NeedsAttention;
}

StepMark version_mark(const ProjectState& state) {
  // Both numbers are tested whatever the platform, and 0 counts as not set. This step has no
  // Pending: it is either in order or needs attention.
  if (!is_valid_version(trim(state.version)) || state.ios_build_number == 0 ||
      state.android_version_code == 0) {
    return StepMark::NeedsAttention;
  }
  return StepMark::Done;
}

StepMark build_mark(PlatformType platform, const BuildState& build, const BuiltFiles& built,
                    bool apple_tools) {
  // The job's state is looked at before the files, since bundles of an earlier build may still be
  // there while a new one runs or after it failed.
  if (build.phase == BuildState::Phase::Running) return StepMark::Running;
  if (build.phase == BuildState::Phase::Failed) return StepMark::NeedsAttention;
  // Without Apple's tools no IPA can be built here: the iOS side is not applicable.
  if (!apple_tools) {
    if (platform == PlatformType::Ios) return StepMark::Done;
    // `platform` is this function's own copy, so narrowing it here affects just the switch below:
    // an AAB alone then earns Done for a project that ships to both.
    if (platform == PlatformType::IosAndroid) platform = PlatformType::Android;
  }
  const bool ipa = built.ipa.has_value();
  const bool aab = built.aab.has_value();
  // A bundle of the other platform shows a build ran, only not the one that ships.
  switch (platform) {
    case PlatformType::Desktop: return StepMark::Done;
    case PlatformType::Ios:
      return ipa ? StepMark::Done : aab ? StepMark::NeedsAttention : StepMark::Pending;
    case PlatformType::Android:
      return aab ? StepMark::Done : ipa ? StepMark::NeedsAttention : StepMark::Pending;
    case PlatformType::IosAndroid:
      // Both bundles are needed here; an IPA without an AAB, or the reverse, is NeedsAttention.
      if (ipa && aab) return StepMark::Done;
      return (ipa || aab) ? StepMark::NeedsAttention : StepMark::Pending;
  }
  return StepMark::Pending;
}

StepMark languages_mark(const ProjectState& state) {
  if (state.locales.empty()) return StepMark::Pending;
  std::size_t with_sources = 0;
  for (const std::string& lang : state.locales) {
    // One source is enough for a language to count. With three languages of which two have sources
    // the mark is NeedsAttention; with none it is Pending.
    if (!locale_sources_for(state, lang).empty()) ++with_sources;
  }
  if (with_sources == 0) return StepMark::Pending;
  return with_sources == state.locales.size() ? StepMark::Done : StepMark::NeedsAttention;
}

StepMark screenshots_mark(const GenerationState& generation,
                          const std::vector<OutputEntry>& output_paths) {
  if (generation.is_generating()) return StepMark::Running;
  if (generation.phase == GenerationState::Phase::Failed) return StepMark::NeedsAttention;
  for (const OutputEntry& entry : output_paths) {
    std::error_code ec;
    // The overload with an error code does not throw for a path that can't be examined; such an
    // entry is passed over and the next one is tried. One existing file is enough for Done.
    const auto status = std::filesystem::status(std::filesystem::path(entry.second), ec);
    if (!ec && std::filesystem::exists(status)) return StepMark::Done;
  }
  return StepMark::Pending;
}

StepMark metadata_mark(const ProjectState& state) {
  // Without languages there is no text to write, so nothing is waiting here; `languages_mark`
  // reports the empty list as Pending.
  if (state.locales.empty()) return StepMark::Done;
  const bool android = involves_android(state.platform_type);
  bool complete = true;
  bool started = false;
  for (const std::string& lang : state.locales) {
    const auto it = state.store_texts.find(lang);
    if (it == state.store_texts.end()) {
      complete = false;
      // A language without an entry rules out Done, but the loop goes on because another language
      // may already have text, which decides between NeedsAttention and Pending.
      continue;
    }
    const StoreText& t = it->second;
    // Here white space does not count as filled in, and the short description is required for
    // Android alone.
    if (is_blank(t.description) || (android && is_blank(t.short_description))) complete = false;
    // Any text typed counts as a start, even white space only.
    if (!t.description.empty() || !t.keywords.empty() || !t.promo_text.empty() ||
        !t.whats_new.empty() || !t.short_description.empty()) {
      started = true;
    }
  }
  if (complete) return StepMark::Done;
  return started ? StepMark::NeedsAttention : StepMark::Pending;
}

StepMark submit_mark(const ProjectState& state, const JobStates& jobs) {
  const bool ios = involves_ios(state.platform_type);
  const bool android = involves_android(state.platform_type);
  std::vector<JobStatus> considered;
  if (ios) {
    for (JobKind k : {JobKind::AppStoreListing, JobKind::IpaUpload, JobKind::AppReview}) {
      considered.push_back(job_status(jobs, k));
    }
  }
  if (android) {
    for (JobKind k : {JobKind::PlayListing, JobKind::PlayRelease}) {
      considered.push_back(job_status(jobs, k));
    }
  }
  // Two separate passes, so that a job running on one platform shows as Running even when a job
  // listed before it has failed.
  for (const JobStatus& s : considered) {
    if (s.is_running()) return StepMark::Running;
  }
  for (const JobStatus& s : considered) {
    if (s.is_failed()) return StepMark::NeedsAttention;
  }
  const std::string_view version = trim(state.version);
  // With no job running or failed, the release records decide, so a submitted version stays Done
  // when the jobs are idle. A project for both platforms needs a record for each: the iOS one
  // alone leaves the step Pending.
  if (ios && !has_release(state, "ios", version, kSubmittedForReviewAction)) return StepMark::Pending;
  if (android && !has_release(state, "android", version, "Released to")) return StepMark::Pending;
  return StepMark::Done;
}

StepMark step_state(WorkspaceStep step, const ProjectState& state, const Settings& settings,
                    const StepFacts& facts) {
  switch (step) {
    case WorkspaceStep::App: return app_mark(state, facts.git_state, facts.package_findings);
    case WorkspaceStep::Accounts: return accounts_mark(state, settings, facts);
    case WorkspaceStep::Version: return version_mark(state);
    case WorkspaceStep::Build:
      return build_mark(state.platform_type, facts.jobs.get<JobKind::Build>(), facts.built_files,
                        facts.apple_tools);
    case WorkspaceStep::Languages: return languages_mark(state);
    case WorkspaceStep::Screenshots:
      // The paths come from the project rather than the job, so the outputs of an earlier run
      // still earn Done while the job is idle.
      return screenshots_mark(facts.jobs.get<JobKind::Screenshots>(), state.output_paths);
    case WorkspaceStep::Metadata: return metadata_mark(state);
    case WorkspaceStep::Submit: return submit_mark(state, facts.jobs);
  }
  // Reached just for a value that matches none of the cases above.
  return StepMark::Pending;
}

}  // namespace mq
