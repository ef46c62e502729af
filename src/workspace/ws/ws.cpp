/*
 * Carries out the edits, job changes and reads that pages ask of the workspace handle. A setter
 * wraps its edit in a lambda for `change_project`, which locks the folder, loads the file, replays
 * waiting edits, applies the new one, saves, and then shows the result. An edit that can't be
 * saved for now is shown and queued in `unsaved_edits`, which copies of the handle share. An
 * unreadable file blocks saving until `start_afresh` or `take_external_change` clears that state.
 * `make_job_signals` has to run before any of this, as it creates the signals and the queue.
 */
#include "src/workspace/ws/ws.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "src/project/settings.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/mod/project_scripts.h"
#include "ui/async.h"

namespace mq {

namespace {

constexpr std::size_t kMaxReleases = 100;
// These names are compared with the script passed to `raise_build_number_after_release`; a name
// that differs raises no number.
constexpr std::string_view kAndroidReleaseScript = "build_android_release.sh";
constexpr std::string_view kIosDistributionScript = "build_ios_distribution.sh";

// Counters raised by one stop at the largest value instead of wrapping to 0.
void raise_by_one(std::uint32_t& n) {
  if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

// The jobs' states and the step marks' facts, each handle's value taken with
// `get`: `read` subscribes the running observer, `peek` does not.
constexpr auto kRead = [](const auto& handle) -> decltype(auto) { return handle.read(); };
// `decltype(auto)` passes on just what the handle returns, so a reference stays a reference and is
// not copied here.
constexpr auto kPeek = [](const auto& handle) -> decltype(auto) { return handle.peek(); };

// Goes through every job kind, so with `kRead` the observer is subscribed to all the jobs, even if
// it needs one.
template <typename Get>
JobStates job_states_with(const Ws& ws, Get get) {
  JobStates states;
  for (JobKind kind : kAllJobKinds) states[kind] = get(ws.job(kind).state);
  return states;
}

// `apple_tools` is not filled in and keeps its default, `kAppleToolsHere`. Of the backup signal's
// value just the `state` part is taken.
template <typename Get>
StepFacts step_facts_with(const Ws& ws, Get get) {
  StepFacts facts;
  facts.store_credentials = get(ws.store_credentials);
  facts.built_files = get(ws.built_files);
  facts.signing = get(ws.signing);
  facts.tracked_secrets = get(ws.tracked_secrets);
  facts.git_state = get(ws.git_state);
  facts.package_findings = get(ws.package_findings);
  facts.backup_state = get(ws.backup_state).state;
  facts.profile = get(ws.profile);
  facts.asc_test = get(ws.asc_test);
  facts.play_test = get(ws.play_test);
  facts.jobs = job_states_with(ws, get);
  return facts;
}

}  // namespace

// Just the exact text "true" means on; "True", "1" and an empty text all mean off.
bool flag_text(std::string_view text) { return text == "true"; }

std::string unreadable_file_text(const std::filesystem::path& file, std::string_view why) {
  return fmt::format("{} could not be read: {} \u2014 nothing will be saved over it", path_text(file), why);
}

void raise_refresh(const ui::Signal<std::uint64_t>& refresh) {
  refresh.try_update([](std::uint64_t& n) { ++n; });
}

std::filesystem::path Ws::project_dir() const { return folder.peek(); }

namespace {

// While a generation runs, its lists (emptied at the start, previews added as
// screens finish) are the window's alone until the run records its outputs: a save
// made meanwhile keeps showing them.
void keep_running_previews(const Ws& ws, ProjectState& merged) {
  if (!ws.job_state_now<JobKind::Screenshots>().is_generating()) return;
  const ProjectState& shown = ws.project.peek();
  // `merged` was built from a file or an outside change, which lacks the previews added since the
  // run began; without this copy they would vanish from the page.
  merged.generated_urls = shown.generated_urls;
  merged.output_paths = shown.output_paths;
}

}  // namespace

// `change` may run more than once: on the shown project when a save fails, then again on the
// freshly loaded one at a later save. An edit must therefore own copies of what it uses, leave
// them intact and work on whatever state it is given, which is why the setters' lambdas copy their
// captured text instead of moving it.
Status Ws::change_project(ProjectChange change) const {
  const std::filesystem::path dir = project_dir();
  // A save that could not be made: the edit shows and waits for the next save.
  auto keep_for_later = [&](std::string_view why) {
    project.update([&](ProjectState& s) { change(s); });
    save_problem.set(fmt::format("Not saved: {} \u2014 the change stays on screen and is saved with the next one "
                                 "that can be",
                                 why));
    unsaved_edits->push_back(std::move(change));
  };
  // The edit is shown but not queued, because `start_afresh` saves the shown project, which then
  // already contains it.
  if (unreadable_file.peek()) {
    // Nothing goes over a file that may hold the user's work; the page says so and
    // offers to start afresh, which saves what the window shows.
    project.update([&](ProjectState& s) { change(s); });
    return make_error(*unreadable_file.peek());
  }
  // Taken before the load, so that nobody else using the lock can write between the load and the
  // save and have that work overwritten.
  auto lock = ProjectLock::acquire(dir);
  if (!lock) {
    keep_for_later(lock.error());
    return make_error(lock.error());
  }
  auto on_disk = load_readable_project_state(dir);
  if (!on_disk) {
    unreadable_file.set(unreadable_file_text(project_state_path(dir), on_disk.error()));
    project.update([&](ProjectState& s) { change(s); });
    return make_error(*unreadable_file.peek());
  }
  // The edit goes onto what the file holds now, not onto what the window shows. If the file was
  // given version 1.1 while the window still shows 1.0, a change of the app name saves the new
  // name together with 1.1.
  ProjectState merged = std::move(on_disk).value();
  // Waiting edits run oldest first and the new one last, so the latest change to a field wins.
  for (const ProjectChange& earlier : *unsaved_edits) earlier(merged);
  change(merged);
  keep_running_previews(*this, merged);
  // A record past the cap would stay past it: that edit is refused, not kept.
  if (Status fits = check_record_fits(dir, merged); !fits) {
    // This edit is neither shown nor queued; in the queue it would be replayed into each later
    // save and could make those too large as well.
    save_problem.set(fmt::format("Not saved: {}", fits.error()));
    return fits;
  }
  if (Status saved = save_project_state(dir, merged); !saved) {
    // `merged` is dropped here, so the edit is applied to the shown project instead and waits in
    // the queue.
    keep_for_later(saved.error());
    return saved;
  }
  // Safe to empty only after the save, since the file now holds every waiting edit.
  unsaved_edits->clear();
  if (save_problem.peek()) save_problem.set(std::nullopt);
  // Set last, so that after a normal save the window shows just what the file holds.
  project.set(std::move(merged));
  return {};
}

// The lambda holds its own copy of the handle, so the editor can be kept by a task after this
// object is gone.
ProjectEditor Ws::editor() const {
  return [ws = *this](ProjectChange change) { return ws.change_project(std::move(change)); };
}

// Writes the shown project, which includes the edits made while the file was unreadable. If the
// save fails the unreadable state stays, and later edits are still kept from the file.
Status Ws::start_afresh() const {
  const std::filesystem::path dir = project_dir();
  // The save keeps the unreadable file beside the new one before writing.
  Status saved = save_project_state(dir, project.peek());
  if (!saved) {
    save_problem.set(fmt::format("Not saved: {}", saved.error()));
    return saved;
  }
  unreadable_file.set(std::nullopt);
  // Waiting edits were applied to the shown project when they were queued, so they have just been
  // saved. Replaying them would do them twice, for instance adding a second release record.
  unsaved_edits->clear();
  if (save_problem.peek()) save_problem.set(std::nullopt);
  return {};
}

void Ws::take_external_change(ProjectState state) const {
  // The waiting edits are not in the incoming state, so they are laid over it to keep them on
  // screen. They stay queued, because nothing is saved here.
  for (const ProjectChange& earlier : *unsaved_edits) earlier(state);
  keep_running_previews(*this, state);
  // A state could be taken over, so edits may go to the file again.
  if (unreadable_file.peek()) unreadable_file.set(std::nullopt);
  project.set(std::move(state));
}

namespace {

// A text longer than its field takes is refused before anything changes: the
// page says why, and the field keeps what the user typed.
bool text_fits(const Ws& ws, ProjectText field, std::string_view text) {
  // The field's member pointer selects the limit: app name and key alias have their own checks,
  // the rest share the general one.
  Status fits = field == &ProjectState::app_name            ? check_app_name(text)
                : field == &ProjectState::android_key_alias ? check_key_alias(text)
                                                            : check_text_field("The text", text);
  if (!fits) ws.save_problem.set(fmt::format("Not saved: {}", fits.error()));
  return fits.ok();
}

// A null member pointer equals neither special field, so this form gets the general check. It
// serves texts that are not set through a `ProjectText`.
bool text_fits(const Ws& ws, std::string_view text) { return text_fits(ws, nullptr, text); }

}  // namespace

void Ws::set_version_value(std::string version) const {
  if (!text_fits(*this, version)) return;
  (void)change_project([version = std::move(version)](ProjectState& s) { s.version = version; });
}

void Ws::set_version_input(std::string text) const { set_version_value(std::move(text)); }

void Ws::set_auto_increment_build(std::string_view flag) const {
  const bool on = flag_text(flag);
  (void)change_project([on](ProjectState& s) { s.auto_increment_build = on; });
}

void Ws::set_number_field(ProjectNumber field, std::uint32_t value) const {
  (void)change_project([field, value](ProjectState& s) { s.*field = value; });
}

void Ws::set_text_field(ProjectText field, std::string text) const {
  if (!text_fits(*this, field, text)) return;
  (void)change_project([field, text = std::move(text)](ProjectState& s) { s.*field = text; });
}

void Ws::set_field_with(ProjectText field, std::string text) const { set_text_field(field, std::move(text)); }

void Ws::set_bool_field(ProjectFlags list, std::size_t index, std::string_view flag) const {
  const bool on = flag_text(flag);
  (void)change_project([list, index, on](ProjectState& s) {
    std::vector<bool>& flags = s.*list;
    // An index past the end is ignored; the list is not grown.
    if (index < flags.size()) flags[index] = on;
  });
}

void Ws::set_platform_type(PlatformType platform) const {
  (void)change_project([platform](ProjectState& s) {
    s.platform_type = platform;
    // Both export flags follow the platform, replacing what `set_export_ios` or
    // `set_export_android` chose before.
    s.export_ios = involves_ios(platform);
    s.export_android = involves_android(platform);
  });
}

void Ws::set_export_ios(std::string_view flag) const {
  const bool on = flag_text(flag);
  (void)change_project([on](ProjectState& s) { s.export_ios = on; });
}

void Ws::set_export_android(std::string_view flag) const {
  const bool on = flag_text(flag);
  (void)change_project([on](ProjectState& s) { s.export_android = on; });
}

void Ws::set_theme_prompt(std::string text) const {
  if (!text_fits(*this, text)) return;
  (void)change_project([text = std::move(text)](ProjectState& s) { s.theme_prompt = text; });
}

void Ws::set_theme_prompt_value(std::string_view text) const { set_theme_prompt(std::string(text)); }

void Ws::clear_logo() const {
  (void)change_project([](ProjectState& s) { s.logo_path.reset(); });
}

void Ws::add_language(std::string_view code) const {
  (void)change_project([code = std::string(code)](ProjectState& s) {
    // Tested inside the edit, against the project being saved, so a language already in the file
    // is not added twice even if the window does not show it yet.
    if (std::find(s.locales.begin(), s.locales.end(), code) != s.locales.end()) return;
    s.locales.push_back(code);
    // `try_emplace` leaves an existing entry alone. `remove_language` keeps a language's sources
    // and texts, so adding it again brings them back.
    s.locale_sources.try_emplace(code);
    locale_texts_entry(s, code, 0);
  });
}

void Ws::remove_language(std::string_view code) const {
  (void)change_project([code = std::string(code)](ProjectState& s) {
    std::erase(s.locales, code);
    // The current language becomes the first one left, whichever was removed: taking de out of en,
    // de, fr selects en. When none is left `locale` keeps its value.
    if (!s.locales.empty()) s.locale = s.locales.front();
  });
}

namespace {

// Sets one half of a caption in the language's list (grown to reach the index)
// and, for the project's first language, in the older single list when it
// already reaches the index.
void set_caption_half(ProjectState& s, std::string_view language, std::size_t index, const std::string& text,
                      std::string CaptionPair::*half) {
  // Index 2 needs three captions, hence `index + 1`. This call also makes sure the entry exists,
  // which the unchecked `find` below relies on.
  locale_texts_entry(s, language, index + 1);
  auto& captions = s.locale_texts.find(std::string(language))->second;
  captions[index].*half = text;
  // The older list is never grown here, so a caption past its end lives just in the language's own
  // list.
  if (!s.locales.empty() && s.locales.front() == language && index < s.manual_texts.size()) {
    s.manual_texts[index].*half = text;
  }
}

template <typename T>
void erase_at(std::vector<T>& list, std::size_t index) {
  if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

void Ws::set_caption_title(std::string_view language, std::size_t index, std::string text) const {
  if (!text_fits(*this, text)) return;
  (void)change_project([language = std::string(language), index, text = std::move(text)](ProjectState& s) {
    set_caption_half(s, language, index, text, &CaptionPair::first);
  });
}

void Ws::set_caption_subtitle(std::string_view language, std::size_t index, std::string text) const {
  if (!text_fits(*this, text)) return;
  (void)change_project([language = std::string(language), index, text = std::move(text)](ProjectState& s) {
    set_caption_half(s, language, index, text, &CaptionPair::second);
  });
}

void Ws::remove_screen(std::string_view language, std::size_t index) const {
  (void)change_project([language = std::string(language), index](ProjectState& s) {
    // A screen and its caption share an index, so both lists lose the same position. Removing
    // index 1 of three leaves screens 0 and 2 with their own captions; otherwise the later
    // captions would sit one screen off. `find` avoids creating an entry for a language that has
    // none.
    if (auto it = s.locale_sources.find(language); it != s.locale_sources.end()) {
      erase_at(it->second, index);
    }
    erase_at(s.manual_texts, index);
    if (auto it = s.locale_texts.find(language); it != s.locale_texts.end()) {
      erase_at(it->second, index);
    }
  });
}

void Ws::set_exempt_encryption(std::string_view flag) const {
  const bool on = flag_text(flag);
  (void)change_project([on](ProjectState& s) { s.exempt_encryption = on; });
}

void Ws::set_play_track(std::string text) const { set_text_field(&ProjectState::play_track, std::move(text)); }

void Ws::set_play_release_status(std::string text) const {
  set_text_field(&ProjectState::play_release_status, std::move(text));
}

void Ws::set_support_url(std::string text) const { set_text_field(&ProjectState::support_url, std::move(text)); }

void Ws::set_store_text_field(std::string_view language, StoreTextField field, std::string text) const {
  if (!text_fits(*this, text)) return;
  (void)change_project([language = std::string(language), field, text = std::move(text)](ProjectState& s) {
    // `[]` creates the language's entry when its first text is set.
    s.store_texts[language].*field = text;
  });
}

void Ws::set_store_text_entry(std::string_view source_language, std::string_view target_language) const {
  (void)change_project([from = std::string(source_language), to = std::string(target_language)](ProjectState& s) {
    auto source = s.store_texts.find(from);
    // Without a source entry the target keeps its texts; they are not emptied.
    if (source == s.store_texts.end()) return;
    StoreText copy = source->second;  // the target may be the source itself
    s.store_texts[to] = std::move(copy);
  });
}

void Ws::set_android_key_alias(std::string text) const {
  set_text_field(&ProjectState::android_key_alias, std::move(text));
}

void Ws::record_release(std::string_view platform, std::string_view version, std::uint32_t build,
                        std::string_view action) const {
  // Built before the edit, so the time is that of the release even if the edit has to wait and is
  // replayed at a later save.
  ReleaseRecord record{now_utc_text(), std::string(platform), std::string(version), build, std::string(action)};
  (void)change_project([record = std::move(record)](ProjectState& s) {
    s.releases.insert(s.releases.begin(), record);
    // New records go to the front, so the cut drops the oldest: the 101st pushes out the last one.
    if (s.releases.size() > kMaxReleases) s.releases.resize(kMaxReleases);
  });
}

void Ws::raise_build_number_after_release(const std::filesystem::path& dir, std::string_view script) const {
  // Only scripts this program writes take their number from the project; a
  // project's own script may number its builds itself.
  const bool marked = script_has_marker(dir, script);
  (void)change_project([marked, script = std::string(script)](ProjectState& s) {
    // The switch is read inside the edit, so the value in the project being saved counts.
    if (!marked || !s.auto_increment_build) return;
    // Each script raises its own platform's number, 41 to 42 for example, and any other script
    // name raises none.
    if (script == kAndroidReleaseScript) raise_by_one(s.android_version_code);
    if (script == kIosDistributionScript) raise_by_one(s.ios_build_number);
  });
}

void Ws::go_to_step(WorkspaceStep step) const {
  active_step.set(step);
  ui::eval_js("window.scrollTo(0, 0);");  // not awaited
}

void Ws::show_job(JobKind kind) const {
  // The job is chosen before the drawer opens, so that it does not open on the one shown before.
  drawer_job.set(kind);
  drawer_open.set(true);
}

void Ws::refuse_job(JobKind kind, JobState failed, JobShow show) const {
  // With `DrawerWhenRunning` or `AlreadyShown` a refusal leaves the drawer as it is. Plain
  // `Drawer` shows the job with its earlier log still in place.
  if (show == JobShow::Drawer || show == JobShow::DrawerEmptyingLog) show_job(kind);
  if (show == JobShow::DrawerEmptyingLog) job(kind).log.set({});
  job(kind).state.set(std::move(failed));
}

void Ws::run_job(JobKind kind, JobState running, JobShow show) const {
  // Here `DrawerWhenRunning` does open the drawer, unlike in `refuse_job`. The log is emptied for
  // every `show` value, so a new run starts without the last one's lines.
  if (show != JobShow::AlreadyShown) show_job(kind);
  job(kind).state.set(std::move(running));
  job(kind).log.set({});
}

ui::TaskId Ws::spawn_job(ui::Task<void> task) const { return ui::spawn_in(scope, std::move(task)); }

namespace {

// A pick whose file is refused says why above the page, as a refused save does.
ui::Task<void> show_refused_pick(Ws ws, ui::Task<Status> pick) {
  // The handle is a by-value parameter because the coroutine goes on after its caller has
  // returned, when a reference could dangle.
  Status picked = co_await std::move(pick);
  if (!picked) ws.save_problem.try_set(picked.error());
}

}  // namespace

ui::TaskId Ws::add_screenshots() const {
  return ui::spawn_in(
      scope, show_refused_pick(*this, services->pick_screenshots(editor(), project_dir(), current_language.peek())));
}

ui::TaskId Ws::choose_logo() const {
  return ui::spawn_in(scope,
                      show_refused_pick(*this, services->pick_logo(editor(), project_dir(), project.peek().logo_path)));
}

JobStates Ws::job_states() const { return job_states_with(*this, kRead); }

StepFacts Ws::step_facts() const { return step_facts_with(*this, kRead); }

// Same facts without subscribing, for code that acts once and need not run again when they change.
StepFacts Ws::step_facts_now() const { return step_facts_with(*this, kPeek); }

// Reads every job's state, so an observer asking for one kind also runs again when another job
// changes. The `mq::` is needed because the member's name hides the free function.
JobStatus Ws::job_status(JobKind kind) const { return mq::job_status(job_states(), kind); }

StepMark Ws::step_state(WorkspaceStep step) const {
  return mq::step_state(step, project.read(), settings.read(), step_facts());
}

void make_job_signals(Ws& ws) {
  ws.asc_test = ui::make_signal(JobStatus::idle());
  ws.play_test = ui::make_signal(JobStatus::idle());
  ws.aab_checks = ui::make_signal(std::vector<CheckRow>{});
  ws.ipa_checks = ui::make_signal(std::vector<CheckRow>{});
  for (JobKind kind : kAllJobKinds) {
    ws.jobs[job_index(kind)] =
        JobSlot{ui::make_signal(idle_job_state(kind)), ui::make_signal(JobLogLines{})};
  }
  ws.build_label = ui::make_signal(std::string());
  ws.save_problem = ui::make_signal(std::optional<std::string>());
  ws.unreadable_file = ui::make_signal(std::optional<std::string>());
  // `change_project` and `take_external_change` dereference this pointer without a test, so it
  // must be set before the first edit.
  ws.unsaved_edits = std::make_shared<std::vector<ProjectChange>>();
  ws.drawer_open = ui::make_signal(false);
  ws.drawer_job = ui::make_signal(JobKind::Screenshots);
}

void Ws::choose_java_home(std::string home) const {
  // Passed on before the move below takes the text out of `home`.
  set_chosen_java_home(home);
  // The guard is still held during the save, so what is written is the settings with the new home
  // already in them.
  auto guard = settings.write();
  guard->java_home = std::move(home);
  (void)save_settings(*guard);  // a failed write keeps the choice for this run
}

}  // namespace mq
