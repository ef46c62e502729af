// The handle of one open project: a copyable record of signal handles owned by
// the project view's scope. Copies share the values behind the handles, so every
// handler and task that holds one reads and writes the same project, settings
// and job states. Every edit of the project goes through `change_project`, which
// applies it to the file as it is now, under the project's lock, and saves before
// the screen updates: an edit made meanwhile by another editor (an MCP server) is
// kept, and the window shows the record the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/apple.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/accounts/play.h"
#include "src/workspace/checks/provisioning.h"
#include "src/workspace/consistency/consistency.h"
#include "src/workspace/jobs/generate/ai_generation.h"
#include "src/workspace/jobs/publish/store_status.h"
#include "src/workspace/mod/git_state.h"
#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/runner/job_log_signal.h"
#include "src/workspace/ws/step_marks.h"
#include "src/workspace/ws/ws_services.h"
#include "ui/runtime.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// Field selectors of the setters: the project field (or store-text field, or flag
// list) a setter writes.
using ProjectText = std::string ProjectState::*;
using ProjectNumber = std::uint32_t ProjectState::*;
using ProjectFlags = std::vector<bool> ProjectState::*;
using StoreTextField = std::string StoreText::*;

// One job of the workspace: its stored state and its log.
struct JobSlot {
  ui::Signal<JobState> state;
  JobLines log;
};

// How a job's start shows it: in the drawer; in the drawer with the last run's log
// emptied also when refused (the Submit step's listings); in the drawer once it
// runs, a refusal showing on the page that asked (a screenshot run); or not again
// (the second half of a start the drawer already shows).
enum class JobShow : std::uint8_t { Drawer, DrawerEmptyingLog, DrawerWhenRunning, AlreadyShown };

struct Ws {
  ui::Signal<std::filesystem::path> folder;
  ui::Signal<ProjectState> project;
  ui::Signal<Settings> settings;  // the application's signal, not a copy
  ui::Signal<WorkspaceStep> active_step;
  ui::Signal<std::uint64_t> refresh;  // raised after anything changed files on disk

  // The project view's derived checks; nothing writes them.
  ui::Memo<CredentialChecks> store_credentials;
  ui::Memo<BuiltFiles> built_files;
  ui::Memo<bool> is_dioxus;
  ui::Memo<AndroidSigning> signing;
  ui::Memo<std::vector<std::filesystem::path>> tracked_secrets;
  ui::Memo<GitState> git_state;
  ui::Memo<std::vector<PackageMismatch>> package_findings;
  // The Android package package_findings were found for (empty before the first
  // scan): while it is not the project's package, the findings are of an earlier id.
  ui::Memo<std::string> package_checked;
  ui::Memo<BackupFreshness> backup_state;
  ui::Memo<std::optional<ProvisioningProfile>> profile;

  ui::Signal<JobStatus> asc_test;   // App Store Connect connection test
  ui::Signal<JobStatus> play_test;  // Google Play connection test
  ui::Signal<std::vector<CheckRow>> aab_checks;
  ui::Signal<std::vector<CheckRow>> ipa_checks;
  ui::Signal<std::string> current_language;  // a view state, not the project's `locale`

  // The jobs, indexed by kind: each one's stored state (of its kind's type, see
  // `JobStateType`) and its log.
  std::array<JobSlot, kJobKinds> jobs;
  ui::Signal<std::string> build_label;  // the script of the last started build

  // Why the last edit could not be saved (shown on every page until a save works),
  // or nothing.
  ui::Signal<std::optional<std::string>> save_problem;
  // When the project file exists but cannot be read: the page's text for it. No edit
  // is saved over the file until the user starts the project afresh.
  ui::Signal<std::optional<std::string>> unreadable_file;
  // Edits whose save failed, in order: the screen shows them and the next save that
  // works applies them again, before its own.
  std::shared_ptr<std::vector<ProjectChange>> unsaved_edits;

  ui::Signal<bool> drawer_open;
  ui::Signal<JobKind> drawer_job;
  ui::ScopeId scope = 0;  // the project view's scope: every task the handle starts runs there

  // The credential store, the checks' functions and the pickers (never null once
  // the view has made the handle).
  std::shared_ptr<const WsServices> services;

  // ---- the project and its edits ----

  std::filesystem::path project_dir() const;
  // Under the project's lock: reads the file again, applies the unsaved edits and
  // `change` to it, saves, and makes the result the window's project (the readers are
  // notified after the save). When the save fails, the edit is applied on screen
  // only, kept for the next save, and `save_problem` says why; the error is returned.
  // `change` must own what it uses: it may run again at a later save.
  Status change_project(ProjectChange change) const;
  // The editor for code outside the handle (the pickers): `change_project`.
  ProjectEditor editor() const;
  // When the file could not be read: keeps it beside the new one (as
  // "<name>.unreadable-<time>") and saves the project as the window shows it.
  Status start_afresh() const;
  // The file as the watch found it after another process changed it: the window's
  // project becomes it, with the unsaved edits applied, and an unreadable file's
  // message goes.
  void take_external_change(ProjectState state) const;

  void set_version_value(std::string version) const;
  void set_version_input(std::string text) const;
  void set_auto_increment_build(std::string_view flag) const;
  void set_number_field(ProjectNumber field, std::uint32_t value) const;
  void set_text_field(ProjectText field, std::string text) const;
  void set_field_with(ProjectText field, std::string text) const;
  // An index at or past the end of the list changes nothing (the file is still saved).
  void set_bool_field(ProjectFlags list, std::size_t index, std::string_view flag) const;
  void set_platform_type(PlatformType platform) const;
  void set_export_ios(std::string_view flag) const;
  void set_export_android(std::string_view flag) const;
  void set_theme_prompt(std::string text) const;
  void set_theme_prompt_value(std::string_view text) const;
  void clear_logo() const;
  void add_language(std::string_view code) const;
  void remove_language(std::string_view code) const;
  void set_caption_title(std::string_view language, std::size_t index, std::string text) const;
  void set_caption_subtitle(std::string_view language, std::size_t index, std::string text) const;
  void remove_screen(std::string_view language, std::size_t index) const;
  void set_exempt_encryption(std::string_view flag) const;
  void set_play_track(std::string text) const;
  void set_play_release_status(std::string text) const;
  void set_support_url(std::string text) const;
  void set_store_text_field(std::string_view language, StoreTextField field, std::string text) const;
  void set_store_text_entry(std::string_view source_language, std::string_view target_language) const;
  void set_android_key_alias(std::string text) const;

  // Puts a release record first in the history (at most 100 kept) and saves.
  void record_release(std::string_view platform, std::string_view version, std::uint32_t build,
                      std::string_view action) const;
  // After a build that ended well: raises the number the script used, when
  // automatic raising is on and the script is one this program writes; saves.
  void raise_build_number_after_release(const std::filesystem::path& folder,
                                        std::string_view script) const;

  // ---- navigation ----

  // Shows the step (notifying also when it is already shown) and scrolls to the top.
  void go_to_step(WorkspaceStep step) const;
  // Selects the job in the drawer, then opens the drawer.
  void show_job(JobKind kind) const;

  // ---- pickers (tasks in `scope`) ----

  // Screenshots for the language current at the call.
  ui::TaskId add_screenshots() const;
  ui::TaskId choose_logo() const;

  // ---- jobs ----

  // One job's state and log.
  const JobSlot& job(JobKind kind) const { return jobs[job_index(kind)]; }
  // A job's stored state in its own type; reading subscribes.
  template <JobKind kind>
  const JobStateType<kind>& job_state() const {
    return std::get<JobStateType<kind>>(job(kind).state.read());
  }
  // The same as it is now, without subscribing.
  template <JobKind kind>
  const JobStateType<kind>& job_state_now() const {
    return std::get<JobStateType<kind>>(job(kind).state.peek());
  }
  // The stored states of the jobs and the log of one; reading subscribes.
  JobStates job_states() const;
  JobLines job_log(JobKind kind) const { return job(kind).log; }
  // What the step marks read besides the project and the settings; reading subscribes.
  StepFacts step_facts() const;
  // The same facts as they are now, without subscribing.
  StepFacts step_facts_now() const;
  JobStatus job_status(JobKind kind) const;
  StepMark step_state(WorkspaceStep step) const;

  // How every job starts: the job is shown as `show` says; a start refused for a
  // reason fails the job with it; any other start sets the job `running`, empties
  // its log and spawns `finish(log)` in the project view's scope, with the job's
  // log as the sink (`finish` is called only then).
  template <JobKind kind, typename Finish>
  void start_job(std::optional<std::string> reason, JobStateType<kind> running, Finish finish,
                 JobShow show = JobShow::Drawer) const {
    if (reason) {
      refuse_job(kind, JobStateType<kind>::failed(std::move(*reason)), show);
      return;
    }
    run_job(kind, std::move(running), show);
    spawn_job(finish(signal_job_log(job(kind).log)));
  }
  // The halves of `start_job`: fails the job; sets it running with an empty log.
  void refuse_job(JobKind kind, JobState failed, JobShow show) const;
  void run_job(JobKind kind, JobState running, JobShow show) const;

  // Starts a build of `script` ("build_ios_distribution.sh", "build_android_release.sh",
  // "build_apk.sh"), or fails it at once with the blocker's message; either way the
  // drawer then shows the Build job.
  void start_build(std::string script) const;
  // Starts `task` in the project view's scope, so that it outlives the page that asked.
  ui::TaskId spawn_job(ui::Task<void> task) const;

  // The two connection tests: each sets its status to running "Connecting…" and
  // starts the test of the project's key in the project view's scope; the test's
  // result replaces the status.
  void start_app_store_check() const;
  void start_play_check() const;

  // ---- settings ----

  // Stores `home` as the settings' `java_home`, saves the settings file and makes
  // it the process's Java choice; an empty text means automatic choice.
  void choose_java_home(std::string home) const;

  // ---- store keys ----

  // Keeps the key file in the keys folder and names it in the project's .env. On
  // success `status` reads "Saved in the project's .env · key kept at {}", the
  // refresh counter goes up and the matching connection test starts; on failure
  // `status` carries the error and nothing else happens (a copy already made stays).
  void save_asc_key(ui::Signal<JobStatus> status, const AscKey& key) const;
  void save_play_key(ui::Signal<JobStatus> status, const ServiceAccountKey& key) const;

  // ---- publishing: the Submit step's jobs and the store status refresh ----

  // Each checks its job's precondition and either fails the job with the reason
  // or sets it running and starts it in the project view's scope; the job's final
  // status (and, on success, its release record) follows when it ends. The drawer
  // shows the job: the listings' from the start, the others' also when refused.
  // App Review without an "Uploaded build" record reads the IPA's version on the
  // blocking pool first; meanwhile its status is running, "Reading the IPA's
  // version…".
  void start_app_store_listing() const;
  void start_ipa_upload() const;
  void start_review_submission() const;
  void start_play_listing() const;
  void start_play_release() const;
  // Sets `status` to running "Asking the stores…"; the refresh replaces `rows` and
  // `status` when it ends, unless the card that owns them is gone by then.
  void start_store_status_refresh(ui::Signal<std::vector<StoreStatusRow>> rows,
                                  ui::Signal<JobStatus> status) const;

  // ---- screenshot generation ----

  // "Generate Manual": fails the Screenshots status with the missing-images text
  // when a store language has no raw screenshot, else starts the manual job.
  void start_manual_generation() const;
  // "Generate with AI": the same check, then a theme prompt that is not blank,
  // which goes first into the prompt history (saved); then starts the AI job with
  // the inputs and settings of this moment.
  void start_ai_generation() const;
};

// What the page says of a project file that exists but cannot be read.
std::string unreadable_file_text(const std::filesystem::path& file, std::string_view why);

// Raises the refresh counter by one, so that every derived check looks at the
// files again; nothing when the project has closed meanwhile (a task that raises
// it may outlive its page).
void raise_refresh(const ui::Signal<std::uint64_t>& refresh);

// A flag text read as a checkbox's value: true exactly for "true".
bool flag_text(std::string_view text);

// Makes the handle's connection-test states, check rows, job states and logs, the
// drawer's two signals and the save state, all at their idle values, in the running
// scope.
void make_job_signals(Ws& ws);

}  // namespace mq
