/*
 * Opens one project and draws its page around a single `Ws` handle of signals and memos.
 * open_workspace loads and syncs the record, then fills the handle before copies of it go to the
 * watch, the context and the effects, so the order of its lines matters. Raising `refresh` makes
 * the derived checks look at the disk again, the tree scans on the blocking pool and the others
 * inside their memos. A change in the built files starts a new verification, and ProjectView
 * renders whatever the signals hold at that moment.
 */
#include "src/workspace/view/project_view.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/mod/scan_identity.h"
#include "src/workspace/mod/scan_versions.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/view/job_drawer.h"
#include "src/workspace/view/step_link.h"
#include "src/workspace/view/step_pages.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/resource.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The watch sleeps before it looks, so a change made right after the opening is noticed about two
// seconds later.
constexpr auto kWatchInterval = std::chrono::seconds(2);
// An invisible Unicode mark put before the sidebar's path. A leading slash has no direction of its
// own, so in a right-to-left layout it could otherwise be drawn at the wrong end.
constexpr std::string_view kLeftToRightMark = "\u200E";

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// Running and NeedsAttention count as not done, so the page opens on such a step too. When every
// visible step is Done the answer is App.
WorkspaceStep opening_step(const Ws& ws) {
  // Read without subscribing: the opening step is chosen once, and the view must
  // not re-render whenever a check changes.
  const ProjectState& state = ws.project.peek();
  const StepFacts facts = ws.step_facts_now();
  for (WorkspaceStep step : visible_steps(state.platform_type)) {
    if (step_state(step, state, ws.settings.peek(), facts) != StepMark::Done) return step;
  }
  return WorkspaceStep::App;
}

// The scan is taken by value because the coroutine outlives the call: its frame then owns the
// function until the pool has finished with it.
template <typename T>
ui::Task<T> scan_on_pool(std::function<T()> scan) {
  co_return co_await ui::run_blocking(std::move(scan));
}

// A check that reads the project's source tree (a walk of its files, a git run):
// `make_scan` runs on the UI thread, reads the signals the check follows and gives
// the scan, which runs on the blocking pool. The memo holds the last result while a
// newer scan runs (the empty value before the first), and an input that changes
// meanwhile supersedes the running scan, so a keystroke never waits for a walk.
// `scanning` gains a memo that is true while the check's scan runs.
template <typename T, typename MakeScan>
ui::Memo<T> pool_check(MakeScan make_scan, std::vector<ui::Memo<bool>>& scanning) {
  // `make_scan()` is an argument, so it is evaluated before the task starts, inside the resource's
  // own function. That is where its signal reads have to happen to be followed; the function it
  // returns must work from copies alone.
  auto scanned = ui::make_resource([make_scan] { return scan_on_pool<T>(make_scan()); });
  scanning.push_back(ui::make_memo([scanned] { return scanned.pending(); }));
  return ui::make_memo([scanned] { return scanned.value().value_or(T{}); });
}

// The derived checks, in the order the handle lists them. Each reads `refresh`,
// so every rise makes all of them look at the files on disk again; a check whose
// result did not change re-renders nothing. Returns whether a scan on the blocking
// pool is running.
ui::Memo<bool> make_derived_checks(Ws& ws) {
  // Filled by each pool_check below and copied into the memo returned at the end, so a new pool
  // check has to be added before that return to be counted.
  std::vector<ui::Memo<bool>> scanning;
  const auto svc = ws.services;
  const auto folder = ws.folder;
  const auto refresh = ws.refresh;
  const auto project = ws.project;
  const auto settings = ws.settings;

  ws.store_credentials = ui::make_memo([=] {
    refresh.track();
    return svc->checks.store_credentials(folder.read());
  });
  // A narrow memo between the project and the file check: an edit to the app name, or a trailing
  // space typed after a path, gives an equal pair, and built_files does not look at the disk again
  // for it.
  auto artifact_paths = ui::make_memo([=] {
    const ProjectState& s = project.read();
    return std::pair{trimmed(s.ios_artifact_path), trimmed(s.android_artifact_path)};
  });
  ws.built_files = ui::make_memo([=] {
    refresh.track();
    const auto& paths = artifact_paths.read();
    return svc->checks.built_files(folder.read(), paths.first, paths.second);
  });
  ws.is_dioxus = ui::make_memo([=] {
    refresh.track();
    return svc->checks.is_dioxus(folder.read());
  });
  // Only the two values that the signing check needs, so that other edits of the settings or the
  // project do not run it again.
  auto key_inputs = ui::make_memo([=] {
    return std::pair{settings.read().android_keystore_path, default_key_alias(project.read())};
  });
  ws.signing = ui::make_memo([=] {
    refresh.track();
    const auto& key = key_inputs.read();
    return svc->checks.signing(folder.read(), key.first, key.second);
  });
  auto package = ui::make_memo([=] { return trimmed(project.read().android_bundle_id); });
  using Findings = std::vector<PackageMismatch>;
  using Checked = std::pair<std::string, Findings>;  // the package, and what was found for it
  // The name travels with its findings, so both memos below come from the same scan. After an edit
  // from com.a.one to com.a.two, package_checked still says com.a.one until the new scan is in,
  // which shows whose findings are on hand.
  auto package_check = pool_check<Checked>([=]() -> std::function<Checked()> {
    refresh.track();
    const std::string name = package.read();
    // An empty package has nothing to look for: the scan returns at once with an empty name and no
    // findings, and the source tree is not walked.
    if (name.empty()) return [] { return Checked{}; };
    // The capture reads the folder here, on the UI thread, and hands the pool plain copies.
    // Reading the signal inside the body would move that read to the pool thread.
    return [svc, dir = folder.read(), name] { return Checked{name, svc->checks.package_findings(dir, name)}; };
  }, scanning);
  ws.package_findings = ui::make_memo([package_check] { return package_check.read().second; });
  ws.package_checked = ui::make_memo([package_check] { return package_check.read().first; });
  ws.git_state = pool_check<GitState>([=]() -> std::function<GitState()> {
    refresh.track();
    return [svc, dir = folder.read()] { return svc->checks.git_state(dir); };
  }, scanning);
  using Paths = std::vector<fs::path>;
  ws.tracked_secrets = pool_check<Paths>([=]() -> std::function<Paths()> {
    refresh.track();
    return [svc, dir = folder.read()] { return svc->checks.tracked_secrets(dir); };
  }, scanning);
  ws.backup_state = ui::make_memo([=] {
    refresh.track();
    return svc->checks.backup_state(settings.read());
  });
  // An empty path means that no profile is chosen, and the check is not called for it.
  ws.profile = ui::make_memo([=]() -> std::optional<ProvisioningProfile> {
    refresh.track();
    const std::string path = trimmed(project.read().provisioning_profile);
    if (path.empty()) return std::nullopt;
    return svc->checks.profile(fs::path(path));
  });
  // any_of stops at the first running scan. When that one ends, the memo runs again and reads on
  // to the next, so it turns false only once no scan is pending.
  return ui::make_memo([scanning] {
    return std::any_of(scanning.begin(), scanning.end(), [](const ui::Memo<bool>& m) { return m.read(); });
  });
}

// The opening step is the first one not done; what the scans find decides some
// marks, so it is chosen again once their first results are in, unless the user
// has moved to another step meanwhile.
void choose_opening_step(const Ws& ws, ui::Memo<bool> scanning) {
  const WorkspaceStep first = opening_step(ws);
  // Set at once from the facts known so far, so the page has a step to show while the scans run.
  ws.active_step.set(first);
  // Shared by the runs of the effect, which fires again whenever `scanning` changes. Once it is
  // true, later scans, such as those after a refresh, no longer move the user to another step.
  auto chosen = std::make_shared<bool>(false);
  ui::make_effect([ws, scanning, first, chosen] {
    if (*chosen || scanning.read()) return;
    *chosen = true;
    // The step is peeked, so changing steps does not run the effect. Steps are compared by value:
    // if the first choice was Accounts and the user is now on Build, Build stays; a user who left
    // Accounts and came back counts as not having moved.
    if (ws.active_step.peek() == first) ws.active_step.set(opening_step(ws));
  });
}

// The newest AAB's and IPA's rows. A run that a newer one supersedes is cancelled
// with its effect run, so a slow check of an older file never overwrites the
// rows of the newer one.
ui::Task<void> verify_task(fs::path folder, ProjectState state, std::string keystore_path,
                           std::optional<BuiltFile> ipa, std::optional<BuiltFile> aab, Ws ws) {
  // Stays empty when there is no AAB or its check fails, and is stored all the same, so the rows
  // of an earlier bundle do not remain on the page.
  std::vector<CheckRow> aab_rows;
  if (aab) {
    // The closure holds copies of the function and its inputs and not the handle, so the pool
    // thread touches no signal.
    auto check = [verify = ws.services->verify_aab, folder, keystore_path, state, file = *aab] {
      return verify(folder, keystore_path, state, file);
    };
    auto rows = co_await ui::run_blocking_result(std::move(check));
    if (rows) aab_rows = std::move(rows).value();
  }
  ws.aab_checks.try_set(std::move(aab_rows));

  // Starts only after the AAB's rows are stored: the two checks run one after the other, and the
  // first result does not wait for the second.
  std::vector<CheckRow> ipa_rows;
  if (ipa) {
    auto check = [run = ws.services->check_ipa, file = *ipa, bundle = state.ios_bundle_id] { return run(file, bundle); };
    auto rows = co_await ui::run_blocking_result(std::move(check));
    if (rows) ipa_rows = std::move(rows).value();
  }
  ws.ipa_checks.try_set(std::move(ipa_rows));
}

ui::Node back_icon() { return line_icon({"M15 5l-7 7 7 7"}); }
ui::Node forward_icon() { return line_icon({"M9 5l7 7-7 7"}); }

// The key is the position and not the step, so when the platform changes the list, the same key
// can stand for a different step.
ui::Node step_entry(WorkspaceStep step, std::size_t number, bool active) {
  return ui::component(StepLink, StepLinkProps{number, step, active}).key(std::to_string(number));
}

ui::Node step_page(WorkspaceStep step) {
  switch (step) {
    case WorkspaceStep::App: return ui::component(AppStep);
    case WorkspaceStep::Accounts: return ui::component(AccountsStep);
    case WorkspaceStep::Version: return ui::component(VersionStep);
    case WorkspaceStep::Build: return ui::component(BuildStep);
    case WorkspaceStep::Languages: return ui::component(LanguagesStep);
    case WorkspaceStep::Screenshots: return ui::component(ScreenshotsStep);
    case WorkspaceStep::Metadata: return ui::component(MetadataStep);
    case WorkspaceStep::Submit: return ui::component(SubmitStep);
  }
  // Reached only by a value outside the enumeration. The switch has no default label, which lets
  // compilers warn when a new step has no page.
  return ui::empty();
}

// `i` must be an index into `visible`. The first step gets no Back button and the last no
// Continue.
ui::Node step_nav(const Ws& ws, const std::vector<WorkspaceStep>& visible, std::size_t i) {
  ui::Node back;
  if (i > 0) {
    // The handler keeps the step itself and not its index, so a click goes to the step named on
    // the button.
    const WorkspaceStep target = visible[i - 1];
    back = ui::button()
               .cls("btn")
               .attr("type", "button")
               .on_click([ws, target] { ws.go_to_step(target); })
               .child(back_icon(), ui::text(std::string(step_info(target).title)));
  }
  ui::Node next;
  // Written as `i + 1 <` to avoid subtracting from an unsigned size. With three visible steps, i =
  // 1 gives 2 < 3 and a button; i = 2 gives 3 < 3 and none.
  if (i + 1 < visible.size()) {
    const WorkspaceStep target = visible[i + 1];
    next = ui::button()
               .cls("btn btn-primary step-nav-next")
               .attr("type", "button")
               .on_click([ws, target] { ws.go_to_step(target); })
               .child(ui::text(fmt::format("Continue to {}", step_info(target).title)), forward_icon());
  }
  return ui::div().cls("step-nav").child(std::move(back), std::move(next));
}

}  // namespace

OpenedProject load_workspace_project(const fs::path& folder, const Settings& settings) {
  // Held from the read to the save of the scans' findings, so that no other
  // editor's save falls between them.
  auto lock = ProjectLock::acquire(folder);
  auto loaded = load_readable_project_state(folder);
  // Returns before the scans and the save, so the file on disk is left as it is for the user to
  // mend.
  if (!loaded) {
    return {load_project_state(folder), unreadable_file_text(project_state_path(folder), loaded.error())};
  }
  ProjectState state = std::move(loaded).value();
  // Both scans run as separate statements. Joined by `||` in one expression, a change found by the
  // first would skip the second.
  const bool identity = sync_identity_from_files(state, folder);
  const bool numbers = sync_build_numbers_from_files(state, folder, settings);
  // The result of the save is dropped: the project opens with the scans' findings in memory even
  // when they could not be written.
  if (identity || numbers) (void)save_project_state(folder, state);
  return {std::move(state), std::nullopt};
}

// Takes the handle by value, since the loop has no end of its own and must keep its signals across
// each sleep.
ui::Task<void> watch_project_file(Ws ws) {
  for (;;) {
    co_await ui::sleep(kWatchInterval);
    const fs::path dir = ws.folder.peek();
    if (!state_changed_externally(dir)) continue;
    auto loaded = load_readable_project_state(dir);
    if (!loaded) {
      std::cerr << kWarningPrefix
                << fmt::format("{} changed on disk but cannot be read; keeping the open project.\n",
                               path_text(project_state_path(dir)));
      ws.unreadable_file.set(unreadable_file_text(project_state_path(dir), loaded.error()));
      continue;
    }
    // The new project goes in before `refresh` rises, so the checks that run again look at the
    // files with the new paths and package.
    ws.take_external_change(std::move(loaded).value());
    raise_refresh(ws.refresh);
  }
}

// The two reads are independent, so both cards can show at once. The outer div is there even when
// neither does.
ui::Node save_state_cards(const Ws& ws) {
  const std::optional<std::string>& unreadable = ws.unreadable_file.read();
  const std::optional<std::string>& problem = ws.save_problem.read();
  ui::Node unreadable_card;
  if (unreadable) {
    unreadable_card =
        ui::div().cls("card save-error unreadable-file").attr("role", "alert").child(
            ui::p().cls("save-error-text").text(*unreadable),
            ui::p().cls("hint").text("Mend the file in an editor and it is read again, or start the project afresh: "
                                     "the file is then kept beside the new one as \u201c.unreadable-\u2026\u201d."),
            ui::button()
                .cls("btn btn-sm")
                .attr("type", "button")
                .on_click([ws] { (void)ws.start_afresh(); })
                .text("Start afresh"));
  }
  ui::Node problem_card;
  if (problem) {
    problem_card = ui::div().cls("card save-error save-problem").attr("role", "alert").child(
        ui::p().cls("save-error-text").text(*problem));
  }
  return ui::div().cls("save-state").child(std::move(unreadable_card), std::move(problem_card));
}

void verify_artifacts(const Ws& ws) {
  // Everything else is peeked: a new keystore path or bundle id does not start a check by itself,
  // but the next run picks it up. The optional files are copied into the task, which may outlive
  // the reference.
  ui::make_effect([ws] {
    const BuiltFiles& built = ws.built_files.read();  // the only input it follows
    ui::spawn(verify_task(ws.folder.peek(), ws.project.peek(), ws.settings.peek().android_keystore_path, built.ipa,
                          built.aab, ws));
  });
}

Ws open_workspace(const fs::path& folder, SettingsSignal settings, WsServicesPtr services) {
  ui::Runtime* rt = ui::Runtime::current();
  Ws ws;
  ws.settings = settings;
  ws.services = std::move(services);
  ws.folder = ui::make_signal(folder);
  OpenedProject loaded = load_workspace_project(folder, settings.peek());
  ws.project = ui::make_signal(std::move(loaded.state));
  ws.refresh = ui::make_signal(std::uint64_t{0});
  // Needs the settings, services, folder, project and refresh members set above, because the
  // checks copy them into their closures here.
  ui::Memo<bool> scanning = make_derived_checks(ws);
  const auto& locales = ws.project.peek().locales;
  // Follows the first locale of the project, or en-US when it lists none. It is picked once, at
  // the opening.
  ws.current_language = ui::make_signal(locales.empty() ? std::string("en-US") : locales.front());
  ws.active_step = ui::make_signal(WorkspaceStep::App);
  ws.scope = ui::current_scope();
  // Comes before the handle is copied into the watch and the context, so that those copies carry
  // the job signals too.
  make_job_signals(ws);
  ws.unreadable_file.set(std::move(loaded.unreadable));
  ui::spawn(watch_project_file(ws));
  rt->provide_context(rt->current_scope(), std::type_index(typeid(Ws)), std::make_shared<Ws>(ws));
  set_chosen_java_home(settings.peek().java_home);
  verify_artifacts(ws);
  // Comes after the checks and the active step exist, as it reads the one and sets the other.
  choose_opening_step(ws, scanning);
  if (auto hook = ui::try_use_context<WsOpened>(); hook && hook->seen) hook->seen(ws);
  return ws;
}

// `active_step` itself is left alone: a step hidden by a platform change shows App for now, and
// shows again if the platform is changed back.
WorkspaceStep effective_step(WorkspaceStep active, const std::vector<WorkspaceStep>& visible) {
  for (WorkspaceStep step : visible) {
    if (step == active) return active;
  }
  return WorkspaceStep::App;
}

ui::Node step_links(const std::vector<WorkspaceStep>& visible, WorkspaceStep effective) {
  std::vector<ui::Node> list;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const StepInfo& info = step_info(visible[i]);
    // The test for i == 0 comes first and keeps `i - 1` from wrapping. Only neighbours are
    // compared, so a group that came back after another one would get a second heading.
    if (i == 0 || info.group != step_info(visible[i - 1]).group) {
      list.push_back(ui::p().cls("ws-group-label").key("group-" + std::to_string(i)).text(std::string(info.group)));
    }
    list.push_back(step_entry(visible[i], i + 1, visible[i] == effective));
  }
  return ui::div().cls("ws-nav").children(std::move(list));
}

std::string project_display_name(const ProjectState& state, const fs::path& folder) {
  std::string name = trimmed(state.app_name);
  if (!name.empty()) return name;
  fs::path last = folder.filename();
  // For "/home/me/app/" filename() is empty, while the parent path is "/home/me/app", whose last
  // part is "app".
  if (last.empty()) last = folder.parent_path().filename();  // a folder given with a trailing separator
  return utf8_lossy(last.string());
}

ui::Node ProjectView(const ProjectViewProps& p) {
  const auto settings = ui::use_context<SettingsSignal>();
  const auto services = ui::try_use_context<WsServicesPtr>();
  // The hook opens the project on the first render only; later renders get the same handle back,
  // and with it the same signals.
  const Ws ws = ui::use_hook(
      [&] {
        return open_workspace(p.folder, settings,
                              services ? *services : std::make_shared<const WsServices>(default_ws_services()));
      },
      "open_workspace");

  const ProjectState& state = ws.project.read();
  const fs::path& folder = ws.folder.read();
  const std::vector<WorkspaceStep> visible = visible_steps(state.platform_type);
  const WorkspaceStep effective = effective_step(ws.active_step.read(), visible);
  // The loop has no bound of its own, so `effective` must be in `visible`. effective_step returns
  // a visible step or App, which means App has to be among the visible ones.
  std::size_t index = 0;
  while (visible[index] != effective) ++index;
  const StepInfo& info = step_info(effective);
  const std::string path = path_text(folder);

  auto on_leave = p.on_leave;
  return ui::div().cls("ws").child(
      ui::nav().cls("ws-side").attr("aria-label", "Project steps").child(
          ui::div().cls("ws-side-head").child(
              ui::button()
                  .cls("btn btn-icon btn-back")
                  .attr("type", "button")
                  .attr("title", "Back to projects")
                  .attr("aria-label", "Back to projects")
                  .on_click([on_leave] {
                    if (on_leave) on_leave();
                  })
                  .child(back_icon()),
              ui::div().cls("ws-proj").child(
                  ui::p().cls("ws-proj-name").text(project_display_name(state, folder)),
                  ui::p().cls("ws-proj-path").attr("title", path).text(std::string(kLeftToRightMark) + path))),
          step_links(visible, effective)),
      ui::h("main").cls("ws-main").child(
          ui::div().cls("ws-content").child(
              ui::header().cls("step-head").child(
                  ui::p().cls("step-eyebrow").text(fmt::format("Step {} of {} · {}", index + 1, visible.size(),
                                                                info.group)),
                  ui::h1().text(std::string(info.heading)), ui::p().cls("step-blurb").text(std::string(info.hint))),
              save_state_cards(ws), step_page(effective), step_nav(ws, visible, index)),
          ui::component(JobDrawer)));
}

}  // namespace mq
