/*
 * Lets the user choose the Java that builds run with, and offers to install one. JavaCard owns the
 * shared state: a resource with the installed Javas, a rescan counter that makes it run again, and
 * the log and status of an install. Package managers are detected only once the first scan has
 * ended, and the install options appear after that. The child components get plain values through
 * their props and act back through the workspace settings or the shared signals. A finished
 * install raises the rescan counter, which brings the new Java into the list.
 */
#include "src/workspace/view/java_card.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <utility>

#include "desktop-kit/src/ui/connect_window.h"
#include "src/core/files.h"
#include "src/workspace/java/gradle_java.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/runner/run_streaming.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/view/terminal_java.h"
#include "src/workspace/ws/ws.h"
#include "ui/ui.h"

namespace mq {

// Runs the scan on the blocking pool. A scan that ends abnormally gives an empty list, which the
// card shows like a machine without Java, rather than leaving the spinner running.
ui::Task<std::vector<JavaInstall>> load_java_installs(BuildCardServices services) {
  auto scan = [scan_java = services.scan_java] { return scan_java(); };
  Result<std::vector<JavaInstall>> found = co_await ui::run_blocking_result(std::move(scan));
  co_return found ? std::move(found).value() : std::vector<JavaInstall>{};
}

// Gives nothing while `scanned` is false, which JavaCard takes as "not known yet" and so shows no
// install options.
ui::Task<std::optional<PackageManagers>> load_package_managers(BuildCardServices services,
                                                               bool scanned) {
  if (!scanned) co_return std::nullopt;
  auto detect = [fn = services.detect_package_managers] { return fn(); };
  Result<PackageManagers> found = co_await ui::run_blocking_result(std::move(detect));
  // A failed detection gives a default PackageManagers and not nullopt, so the install options are
  // still worked out.
  co_return found ? std::move(found).value() : PackageManagers{};
}

// Streams the installer's output into `log` and ends by setting `status`. The caller clears the
// log and sets the running status beforehand.
ui::Task<void> run_java_installer(RunProgram program, std::uint32_t major, JobLines log,
                                  ui::Signal<JobStatus> status, ui::Signal<std::uint32_t> rescan) {
  platform::ProcessSpec command;
  // The program comes first in argv, followed by its arguments as separate entries; no shell
  // command line is put together here. The arguments can be moved because `program` is this
  // coroutine's own copy.
  command.argv.push_back(program.program);
  for (std::string& arg : program.args) command.argv.push_back(std::move(arg));
  Status done = co_await run_streaming(std::move(command), "installer", signal_job_log(log));
  // After a failure the counter is left alone, so the current list stays as it is and the error
  // remains in the status pill.
  if (!done) {
    status.try_set(JobStatus::failed(done.error()));
    co_return;
  }
  status.try_set(JobStatus::finished(fmt::format("Java {} installed", major)));
  // Raising the counter makes JavaCard drop the cached scan and look again. As with the status,
  // the try_ form allows for a card that has gone in the meantime.
  rescan.try_update([](std::uint32_t& n) { ++n; });
}

namespace {

std::string java_label(const JavaInstall& j) { return fmt::format("{} ({})", j.version, j.source); }

using JavaInstalls = std::optional<std::vector<JavaInstall>>;

// The scan's outcome: a spinner while it runs, a hint when nothing is installed,
// else the choice between automatic and each installed Java.
struct JavaChoiceProps {
  JavaInstalls found;  // nothing while a scan runs
  std::optional<JavaInstall> pick;
  std::string chosen;  // the settings' Java home; empty: automatic
  GradleVersion gradle;
  friend bool operator==(const JavaChoiceProps&, const JavaChoiceProps&) = default;
};

// Needs three cases because `found` has two kinds of nothing: no value means the scan is still
// running, while an empty list means it ended and found none.
ui::Node JavaChoice(const JavaChoiceProps& p) {
  const Ws ws = ui::use_context<Ws>();
  if (!p.found) {
    return ui::p()
        .cls("settings-hint")
        .child(ui::span().cls("spinner spinner-dark"))
        .text(" Looking for installed Java versions…");
  }
  if (p.found->empty()) {
    return ui::p()
        .cls("settings-hint hint-error")
        .text(
            "No Java installed. Android Studio includes one; otherwise install Java 21 "
            "(sudo apt install openjdk-21-jdk).");
  }
  // The option's value goes straight into the settings: a Java home path, or empty text for the
  // automatic choice.
  ui::Node select = ui::select().cls("text-input").on_change([ws](const std::string& value) {
    ws.choose_java_home(value);
  });
  // The automatic entry names the Java it would use at present. `pick` is empty when Javas are
  // installed but none fits the project's Gradle.
  select.child(ui::option()
                   .attr("value", "")
                   .flag("selected", p.chosen.empty())
                   .text(p.pick ? "Automatic — Java " + java_label(*p.pick)
                                : "Automatic — no compatible Java installed"));
  for (const JavaInstall& j : *p.found) {
    // The home's text form serves as the option's value and is compared with the stored setting,
    // so both have to come from path_text for the selection to show.
    const std::string home = path_text(j.home);
    // A Java that does not fit gets its reason appended after a dash but can still be chosen;
    // JavaCard then adds the UnfitJavaWarning.
    const auto note = java_fit_note(j, p.gradle.major, p.gradle.minor);
    select.child(ui::option()
                     .attr("value", home)
                     .flag("selected", home == p.chosen)
                     .text(fmt::format("Java {} · {} · {}{}", j.version, j.source, home,
                                       note ? " — " + *note : std::string())));
  }
  return select;
}

// Shown while the chosen Java cannot build the project: why, what builds use
// instead, and a button back to automatic.
struct UnfitJavaWarningProps {
  std::string note;  // why the chosen Java does not fit
  JavaInstall pick;  // what builds use instead
  friend bool operator==(const UnfitJavaWarningProps&, const UnfitJavaWarningProps&) = default;
};

ui::Node UnfitJavaWarning(const UnfitJavaWarningProps& p) {
  // The button stores an empty Java home, which means automatic. That choice lands on `pick`, the
  // version named on the button, so the label tells the user what the press leads to.
  const Ws ws = ui::use_context<Ws>();
  return ui::div()
      .cls("install-option")
      .child(
          ui::div()
              .cls("check-text")
              .child(ui::span()
                         .cls("check-label hint-error")
                         .text("The Java you picked can't build this project"),
                     ui::span()
                         .cls("check-detail")
                         .text(fmt::format("{}. Builds use Java {} ({}) instead until you switch.",
                                           p.note, p.pick.version, p.pick.source))),
          ui::div()
              .cls("install-actions")
              .child(ui::button()
                         .cls("btn btn-sm")
                         .on_click([ws] { ws.choose_java_home(""); })
                         .text(fmt::format("Use Java {}", p.pick.major))));
}

// What the install rows share: the install's log and status, and the rescan
// counter a finished install raises. Installs run in the card's scope.
struct JavaInstallJob {
  JobLines log;
  ui::Signal<JobStatus> status;
  ui::Signal<std::uint32_t> rescan;
  ui::ScopeId scope = 0;
  friend bool operator==(const JavaInstallJob&, const JavaInstallJob&) = default;
};

// One way to install a Java: its text and command, and its buttons (run the
// installer, open the download page, or open the command in a terminal / copy it).
struct JavaInstallOptionProps {
  InstallOption option;
  std::uint32_t offered = 21;  // the Java version the options install
  bool running = false;        // an install runs: no second one
  JavaInstallJob job;
  friend bool operator==(const JavaInstallOptionProps&, const JavaInstallOptionProps&) = default;
};

// The action's type decides the buttons. A program is run by the card itself with its output
// logged, a page becomes a plain link, and for the rest the command is handed to the user to run.
ui::Node JavaInstallOption(const JavaInstallOptionProps& p) {
  const BuildCardServices& services = use_build_card_services();
  const InstallOption& option = p.option;
  ui::Node text = ui::div()
                      .cls("check-text")
                      .child(ui::span().cls("check-label").text(option.label),
                             ui::span().cls("check-detail").text(option.hint));
  // Options without a command, such as a download page, get no empty code box.
  if (!option.command.empty()) text.child(ui::code().cls("install-command").text(option.command));
  ui::Node actions = ui::div().cls("install-actions");
  const ui::Signal<JobStatus> status = p.job.status;
  if (const auto* run = std::get_if<RunProgram>(&option.action)) {
    actions.child(
        ui::button()
            .cls("btn btn-sm")
            .flag("disabled", p.running)
            .on_click([run = *run, offered = p.offered, job = p.job] {
              // The log is emptied first, so the output of an earlier attempt does not run into
              // this one.
              job.log.set(JobLogLines());
              // Set before the task is spawned: the section reads this status and disables the
              // Install buttons, which keeps a second press from starting another installer.
              job.status.set(JobStatus::running(fmt::format("Installing Java {}…", offered)));
              // The task belongs to the card's scope and not to this row's, so it can go on when
              // the row is taken down, for instance because the options change.
              ui::spawn_in(job.scope,
                           run_java_installer(run, offered, job.log, job.status, job.rescan));
            })
            .text("Install"));
  } else if (const auto* page = std::get_if<OpenPage>(&option.action)) {
    actions.child(ui::a()
                      .cls("btn btn-sm")
                      .attr("target", "_blank")
                      .attr("href", page->url)
                      .text("Download"));
  } else {
    actions.child(
        ui::button()
            .cls("btn btn-sm")
            .on_click([open_terminal = services.open_terminal, command = option.command, status] {
              // Success here means only that the terminal opened. The card cannot see when the
              // command ends, so the counter is not raised and the text asks the user to click
              // "Scan again".
              const Status opened = open_terminal(command);
              status.set(opened
                             ? JobStatus::finished("Finish in the terminal, then click Scan again")
                             : JobStatus::failed(opened.error()));
            })
            .attr("data-action", "open-terminal")
            .text("Open in Terminal"),
        ui::button()
            .cls("btn btn-sm")
            .on_click([command = option.command, status] {
              // The result arrives in a callback, possibly after the row has gone, hence try_set.
              // On failure the kit's own message is shown.
              kit::copy_text(command, [status](bool copied) {
                status.try_set(copied ? JobStatus::finished("Command copied")
                                      : JobStatus::failed(std::string(kit::kCopyFailed)));
              });
            })
            .attr("data-action", "copy-command")
            .text("Copy command"));
  }
  return ui::div().cls("install-option").child(std::move(text), std::move(actions));
}

// The fold with the install options, the installer's log and the install status;
// open when no installed Java can build the project.
struct JavaInstallSectionProps {
  std::vector<InstallOption> options;
  std::uint32_t offered = 21;
  bool have_pick = false;  // some installed Java fits
  bool open = false;
  JavaInstallJob job;
  friend bool operator==(const JavaInstallSectionProps&, const JavaInstallSectionProps&) = default;
};

// Reading the status and the log here subscribes this section, so new installer output redraws it
// as it arrives.
ui::Node JavaInstallSection(const JavaInstallSectionProps& p) {
  const JobStatus& status = p.job.status.read();
  ui::Node section = ui::details().cls("inline-form").flag("open", p.open);
  // The title follows the need: "Install another Java" when an installed one already fits, else
  // "Install Java 21" or whichever version is offered.
  section.child(ui::summary().text(p.have_pick ? std::string("Install another Java")
                                               : fmt::format("Install Java {}", p.offered)));
  for (const InstallOption& option : p.options) {
    // The one shared status goes to all the options, so an install started from one row disables
    // the Install buttons of the others as well.
    section.child(ui::component(
        JavaInstallOption, JavaInstallOptionProps{option, p.offered, status.is_running(), p.job}));
  }
  const JobLogLines& lines = p.job.log.read();
  // The log box is left out until there is a line to show, and it stays after the install has
  // ended so that a failure can be read.
  if (!lines.empty()) {
    ui::Node log = ui::div().cls("log-scroll drawer-log install-log");
    for (const std::string& line : lines) log.child(ui::p().cls("log-line").text(line));
    section.child(std::move(log));
  }
  section.child(ui::div().cls("publish-status-row").child(publish_status_pill(status, "")));
  return section;
}

}  // namespace

ui::Node JavaCard() {
  const Ws ws = ui::use_context<Ws>();
  const BuildCardServices& services = use_build_card_services();
  auto rescan = ui::use_signal(std::uint32_t{0});
  // The two signals and the scope are made here rather than in the install section, so the log and
  // status survive when that section is taken down and mounted again.
  const JavaInstallJob install{ui::use_signal(JobLogLines()), ui::use_signal(JobStatus::idle()),
                               rescan, ui::use_scope()};

  // The first scan may come from the cache; "Scan again" and an install force a fresh one.
  auto installs = ui::use_resource([services, rescan] {
    // Reading the counter is also what subscribes the resource to it. At 0, the first run, a
    // cached scan may be used; from 1 on the cache is dropped before loading, since otherwise a
    // newly installed Java would not show up.
    if (rescan.read() != 0) services.forget_java_scan();
    return load_java_installs(services);
  });
  // Package managers are looked for once, after the first scan has ended: the
  // memo turns true once, and later scans leave it (and the detection) alone.
  auto scanned = ui::use_memo([installs] { return installs.value().has_value(); });
  // Reading `scanned` makes this run twice at most: once with false, which yields nothing, and
  // again when the memo turns true.
  auto managers = ui::use_resource(
      [services, scanned] { return load_package_managers(services, scanned.read()); });

  const GradleVersion gradle = gradle_version_of_project(ws.project_dir());
  // While a scan runs the card shows "checking…", also over the last scan's list.
  const JavaInstalls found = installs.pending() ? JavaInstalls() : installs.value();
  // During a scan the list is empty, so `pick` and the two matches below are empty too. Code that
  // must tell "scanning" from "none installed" has to ask `found`.
  const std::vector<JavaInstall> list = found ? *found : std::vector<JavaInstall>{};
  const std::optional<JavaInstall> pick = pick_compatible_java(list, gradle.major, gradle.minor);
  // This is the same rule as in BuildJavaFix, whose advice sends the user to this card; the two
  // have to offer the same version.
  const std::uint32_t offered = highest_java_for(gradle.major, gradle.minor) >= 21 ? 21 : 17;
  // Two layers of optional are flattened here: the outer one is empty until the resource has a
  // value, the inner one while the first Java scan has not ended. Both mean that no options can be
  // listed yet.
  const std::optional<PackageManagers> detected =
      managers.value() ? *managers.value() : std::nullopt;
  const std::vector<InstallOption> options =
      detected ? java_install_options(services.os, offered, *detected) : std::vector<InstallOption>{};
  const std::string chosen = ws.settings.read().java_home;

  std::optional<JavaInstall> chosen_install;
  std::optional<JavaInstall> java_home_install;
  for (const JavaInstall& j : list) {
    // The chosen Java is looked up by path text because the settings hold only that. If it is no
    // longer installed, `chosen_install` stays empty and no fit note is made for it.
    if (!chosen_install && !chosen.empty() && path_text(j.home) == chosen) chosen_install = j;
    // Both matches take the first entry that qualifies; the emptiness checks keep later duplicates
    // from replacing it.
    if (!java_home_install && j.source == kJavaFromJavaHome) java_home_install = j;
  }
  const std::optional<std::string> chosen_note =
      chosen_install ? java_fit_note(*chosen_install, gradle.major, gradle.minor) : std::nullopt;
  // The Java shown in the summary is taken from the same report that java_report_lines makes, not
  // decided again here, so it can differ from the chosen one when that does not fit.
  const std::optional<JavaInstall> effective =
      java_report_lines(chosen_install, java_home_install, list, gradle.major, gradle.minor).install;

  std::string summary = "Java for builds: ";
  if (effective) {
    summary += java_label(*effective);
  } else {
    // Without a Java to name, `found` tells a finished scan with no result from one still running.
    summary += found ? "none found" : "checking…";
  }

  ui::Node card =
      ui::details()
          .cls("card doctor")
          .child(ui::summary().child(
                     ui::span().cls("publish-status publish-idle").text(std::move(summary))),
                 ui::p()
                     .cls("settings-hint")
                     .text("Marquelind runs keytool and Gradle with this Java — your terminal and "
                           "system settings are left alone. " +
                           (gradle.known
                                ? fmt::format("The project builds with Gradle {}.{}.", gradle.major,
                                              gradle.minor)
                                : fmt::format("Gradle {}.{} assumed until the first Android build.",
                                              gradle.major, gradle.minor))),
                 ui::component(JavaChoice, JavaChoiceProps{found, pick, chosen, gradle}));
  // The warning needs a chosen Java with a reason against it and another one that fits, because
  // its text and button both name the replacement.
  if (chosen_note && pick)
    card.child(ui::component(UnfitJavaWarning, UnfitJavaWarningProps{*chosen_note, *pick}));
  if (!options.empty()) {
    // The fold opens by itself only when a finished scan found nothing that fits. Testing `pick`
    // alone would open it during each scan, as `pick` is empty then.
    card.child(ui::component(JavaInstallSection,
                             JavaInstallSectionProps{options, offered, pick.has_value(),
                                                     found.has_value() && !pick, install}));
  }
  // The terminal section describes the Java that builds use, so it is left out when there is none.
  if (effective) {
    card.child(ui::component(TerminalJava, TerminalJavaProps{*effective, gradle.major, gradle.minor}));
  }
  // The button just raises the counter; the resource above drops the cache and scans because it
  // reads that signal.
  card.child(ui::div()
                 .cls("conn-test")
                 .child(ui::button()
                            .cls("btn btn-sm")
                            .on_click([rescan] { rescan.update([](std::uint32_t& n) { ++n; }); })
                            .text("Scan again")));
  return card;
}

}  // namespace mq
