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

ui::Task<void> load_java_installs(BuildCardServices services, ui::Signal<JavaInstalls> installs) {
  auto scan = [scan_java = services.scan_java] { return scan_java(); };
  Result<std::vector<JavaInstall>> found = co_await ui::run_blocking_result(std::move(scan));
  installs.try_set(found ? std::move(found).value() : std::vector<JavaInstall>{});
}

ui::Task<void> load_package_managers(BuildCardServices services,
                                     ui::Signal<std::optional<PackageManagers>> managers) {
  auto detect = [fn = services.detect_package_managers] { return fn(); };
  Result<PackageManagers> found = co_await ui::run_blocking_result(std::move(detect));
  managers.try_set(found ? std::move(found).value() : PackageManagers{});
}

ui::Task<void> run_java_installer(RunProgram program, std::uint32_t major, JobLines log,
                                  ui::Signal<JobStatus> status, ui::Signal<JavaInstalls> installs,
                                  ui::Signal<std::uint32_t> rescan) {
  platform::ProcessSpec command;
  command.argv.push_back(program.program);
  for (std::string& arg : program.args) command.argv.push_back(std::move(arg));
  Status done = co_await run_streaming(std::move(command), "installer", signal_job_log(log));
  if (!done) {
    status.try_set(JobStatus::failed(done.error()));
    co_return;
  }
  status.try_set(JobStatus::finished(fmt::format("Java {} installed", major)));
  installs.try_set(std::nullopt);
  rescan.try_update([](std::uint32_t& n) { ++n; });
}

namespace {

std::string java_label(const JavaInstall& j) { return fmt::format("{} ({})", j.version, j.source); }

}  // namespace

ui::Node JavaCard() {
  const Ws ws = ui::use_context<Ws>();
  const BuildCardServices& services = use_build_card_services();
  auto installs = ui::use_signal(JavaInstalls());
  auto rescan = ui::use_signal(std::uint32_t{0});
  auto managers = ui::use_signal(std::optional<PackageManagers>());
  auto install_log = ui::use_signal(JobLogLines());
  auto install_status = ui::use_signal(JobStatus::idle());
  const ui::ScopeId scope = ui::use_scope();
  bool& detection_started = ui::use_hook([] { return false; });

  // The first scan may come from the cache; "Scan again" and an install force a fresh one.
  ui::use_effect([services, installs, rescan] {
    if (rescan.read() != 0) services.forget_java_scan();
    ui::spawn(load_java_installs(services, installs));
  });
  // Package managers are looked for once, after the first scan has ended; the
  // task belongs to the card, so a later scan does not cancel it.
  ui::use_effect([services, installs, managers, scope, &detection_started] {
    if (!installs.read() || managers.peek() || detection_started) return;
    detection_started = true;
    ui::spawn_in(scope, load_package_managers(services, managers));
  });

  const GradleVersion gradle = gradle_version_of_project(ws.project_dir());
  const JavaInstalls& found = installs.read();
  const std::vector<JavaInstall> list = found ? *found : std::vector<JavaInstall>{};
  const std::optional<JavaInstall> pick = pick_compatible_java(list, gradle.major, gradle.minor);
  const std::uint32_t offered = highest_java_for(gradle.major, gradle.minor) >= 21 ? 21 : 17;
  const std::optional<PackageManagers>& detected = managers.read();
  const std::vector<InstallOption> options =
      detected ? java_install_options(services.os, offered, *detected) : std::vector<InstallOption>{};
  const std::string chosen = ws.settings.read().java_home;

  std::optional<JavaInstall> chosen_install;
  std::optional<JavaInstall> java_home_install;
  for (const JavaInstall& j : list) {
    if (!chosen_install && !chosen.empty() && path_text(j.home) == chosen) chosen_install = j;
    if (!java_home_install && j.source == kJavaFromJavaHome) java_home_install = j;
  }
  const std::optional<std::string> chosen_note =
      chosen_install ? java_fit_note(*chosen_install, gradle.major, gradle.minor) : std::nullopt;
  const std::optional<JavaInstall> effective =
      java_report_lines(chosen_install, java_home_install, list, gradle.major, gradle.minor).install;

  std::string summary = "Java for builds: ";
  if (effective) {
    summary += java_label(*effective);
  } else {
    summary += found ? "none found" : "checking…";
  }

  ui::Node card = ui::details().cls("card doctor").child(
      ui::summary().child(ui::span().cls("publish-status publish-idle").text(std::move(summary))),
      ui::p().cls("settings-hint").text(
          "Marquelind runs keytool and Gradle with this Java — your terminal and system settings are left alone. " +
          (gradle.known ? fmt::format("The project builds with Gradle {}.{}.", gradle.major, gradle.minor)
                        : fmt::format("Gradle {}.{} assumed until the first Android build.", gradle.major,
                                      gradle.minor))));

  if (!found) {
    card.child(ui::p().cls("settings-hint").child(ui::span().cls("spinner spinner-dark"))
                   .text(" Looking for installed Java versions…"));
  } else if (list.empty()) {
    card.child(ui::p().cls("settings-hint hint-error").text(
        "No Java installed. Android Studio includes one; otherwise install Java 21 "
        "(sudo apt install openjdk-21-jdk)."));
  } else {
    ui::Node select = ui::select().cls("text-input").on_change([ws](const std::string& value) {
      ws.choose_java_home(value);
    });
    select.child(ui::option()
                     .attr("value", "")
                     .flag("selected", chosen.empty())
                     .text(pick ? "Automatic — Java " + java_label(*pick) : "Automatic — no compatible Java installed"));
    for (const JavaInstall& j : list) {
      const std::string home = path_text(j.home);
      const auto note = java_fit_note(j, gradle.major, gradle.minor);
      select.child(ui::option()
                       .attr("value", home)
                       .flag("selected", home == chosen)
                       .text(fmt::format("Java {} · {} · {}{}", j.version, j.source, home,
                                         note ? " — " + *note : std::string())));
    }
    card.child(std::move(select));
  }

  if (chosen_note && pick) {
    card.child(ui::div().cls("install-option").child(
        ui::div().cls("check-text").child(
            ui::span().cls("check-label hint-error").text("The Java you picked can't build this project"),
            ui::span().cls("check-detail").text(fmt::format("{}. Builds use Java {} ({}) instead until you switch.",
                                                            *chosen_note, pick->version, pick->source))),
        ui::div().cls("install-actions").child(ui::button()
                                                   .cls("btn btn-sm")
                                                   .on_click([ws] { ws.choose_java_home(""); })
                                                   .text(fmt::format("Use Java {}", pick->major)))));
  }

  if (!options.empty()) {
    const JobStatus& status = install_status.read();
    ui::Node section = ui::details().cls("inline-form").flag("open", found.has_value() && !pick);
    section.child(ui::summary().text(pick ? std::string("Install another Java") : fmt::format("Install Java {}", offered)));
    for (const InstallOption& option : options) {
      ui::Node text = ui::div().cls("check-text").child(ui::span().cls("check-label").text(option.label),
                                                        ui::span().cls("check-detail").text(option.hint));
      if (!option.command.empty()) text.child(ui::code().cls("install-command").text(option.command));
      ui::Node actions = ui::div().cls("install-actions");
      if (const auto* run = std::get_if<RunProgram>(&option.action)) {
        actions.child(ui::button()
                          .cls("btn btn-sm")
                          .flag("disabled", status.is_running())
                          .on_click([run = *run, offered, install_log, install_status, installs, rescan, scope] {
                            install_log.set(JobLogLines());
                            install_status.set(JobStatus::running(fmt::format("Installing Java {}…", offered)));
                            ui::spawn_in(scope, run_java_installer(run, offered, install_log, install_status,
                                                                   installs, rescan));
                          })
                          .text("Install"));
      } else if (const auto* page = std::get_if<OpenPage>(&option.action)) {
        actions.child(ui::a().cls("btn btn-sm").attr("target", "_blank").attr("href", page->url).text("Download"));
      } else {
        actions.child(ui::button()
                          .cls("btn btn-sm")
                          .on_click([services, command = option.command, install_status] {
                            const Status opened = services.open_terminal(command);
                            install_status.set(opened ? JobStatus::finished("Finish in the terminal, then click Scan again")
                                                      : JobStatus::failed(opened.error()));
                          })
                          .attr("data-action", "open-terminal")
                          .text("Open in Terminal"),
                      ui::button()
                          .cls("btn btn-sm")
                          .on_click([command = option.command, install_status] {
                            kit::copy_text(command, [install_status](bool copied) {
                              install_status.try_set(copied ? JobStatus::finished("Command copied")
                                                            : JobStatus::failed(std::string(kit::kCopyFailed)));
                            });
                          })
                          .attr("data-action", "copy-command")
                          .text("Copy command"));
      }
      section.child(ui::div().cls("install-option").child(std::move(text), std::move(actions)));
    }
    const JobLogLines& lines = install_log.read();
    if (!lines.empty()) {
      ui::Node log = ui::div().cls("log-scroll drawer-log install-log");
      for (const std::string& line : lines) log.child(ui::p().cls("log-line").text(line));
      section.child(std::move(log));
    }
    section.child(ui::div().cls("publish-status-row").child(publish_status_pill(status, "")));
    card.child(std::move(section));
  }

  if (effective) {
    card.child(ui::component(TerminalJava, TerminalJavaProps{*effective, gradle.major, gradle.minor}));
  }
  card.child(ui::div().cls("conn-test").child(ui::button()
                                                  .cls("btn btn-sm")
                                                  .on_click([installs, rescan] {
                                                    installs.set(std::nullopt);
                                                    rescan.update([](std::uint32_t& n) { ++n; });
                                                  })
                                                  .text("Scan again")));
  return card;
}

}  // namespace mq
