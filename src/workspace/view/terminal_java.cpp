/*
 * Shows which Java the user's shell is set to use, lets them add or remove the chosen one, and
 * asks a new terminal what it really runs. The shell's configuration is read through a memo that
 * follows a counter, so each change raises the counter to have it read again. The probe runs on
 * the blocking pool and reports through two signals, one for its answers and one for the status,
 * and the panel turns the answers into rows and a warning.
 */
#include "src/workspace/view/terminal_java.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

#include "src/core/files.h"
#include "src/workspace/java/gradle_java.h"
#include "src/workspace/view/build_card_services.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/ui.h"

namespace mq {

// The memo cannot see edits to files by itself, so `terminal_rescan` is its only trigger: the
// profile and the reader are fixed when it is made.
ui::Memo<TerminalJavaSetup> make_terminal_config(ShellProfile profile, ui::Signal<std::uint32_t> terminal_rescan,
                                                 ConfiguredJavaHomeReader read) {
  return ui::make_memo([profile = std::move(profile), terminal_rescan, read = std::move(read)] {
    terminal_rescan.track();
    return read(profile);
  });
}

TerminalJavaState use_terminal_java(ShellProfile profile) {
  // Keeps the profile of the first render; one passed in a later render is ignored, in step with
  // the memo below, which is also made once.
  ShellProfile kept = ui::use_hook([&] { return std::move(profile); });
  auto rescan = ui::use_signal(std::uint32_t{0});
  auto config = ui::use_hook([&] {
    auto provided = ui::try_use_context<ConfiguredJavaHome>();
    // A context that is provided but holds no reader falls back to the real one as well.
    ConfiguredJavaHomeReader read =
        provided && provided->read ? provided->read : ConfiguredJavaHomeReader(configured_java_home);
    return make_terminal_config(kept, rescan, std::move(read));
  });
  return {std::move(kept), rescan, config};
}

void raise_terminal_rescan(const ui::Signal<std::uint32_t>& terminal_rescan) {
  terminal_rescan.update([](std::uint32_t& n) { ++n; });
}

ui::Task<void> probe_terminal_java(ShellProfile profile, std::optional<std::filesystem::path> gradle_folder,
                                   ui::Signal<ProbePairs> result, ui::Signal<JobStatus> status) {
  auto probe = [profile, gradle_folder] { return probe_shell_java(profile, gradle_folder); };
  Result<ProbePairs> pairs = co_await ui::run_blocking_result(std::move(probe));
  // A failed probe gives no pairs, and the status goes back to idle either way, so the spinner
  // stops and no rows appear.
  result.try_set(pairs ? std::move(pairs).value() : ProbePairs{});
  status.try_set(JobStatus::idle());
}

// Gives a warning only for a "java" row that reports no Java, or whose version can be parsed and
// gets a note from java_fit_note. `on` changes the advice: with the setting already in place,
// adding it again would not help.
std::optional<std::string> terminal_java_warning(const ProbePairs& pairs, bool on, std::string_view add_label,
                                                 std::uint32_t java_major, std::uint32_t gradle_major,
                                                 std::uint32_t gradle_minor) {
  const std::string* java = nullptr;
  for (const auto& [label, value] : pairs) {
    if (label == "java") {
      java = &value;
      break;
    }
  }
  if (!java) return std::nullopt;
  // Tested before the parsing, because text without a version ends without a warning below.
  if (java->find("not found") != std::string::npos) {
    return fmt::format("New terminals have no java — {} to fix it", on ? "open a new window" : "add it above");
  }
  const auto version = parse_java_version(*java);
  if (!version) return std::nullopt;
  const JavaInstall terminal{{}, version->version, "terminal", version->major};
  const auto note = java_fit_note(terminal, gradle_major, gradle_minor);
  if (!note) return std::nullopt;
  if (on) {
    return fmt::format(
        "New terminals run Java {}: {}. Something later in your shell setup overrides Marquelind' lines.",
        version->major, *note);
  }
  // With Java 11 in the terminal and 17 as `java_major`, the text starts "New terminals run Java
  // 11" and ends "switch them to Java 17".
  return fmt::format("New terminals run Java {}: {}. Click \"{}\" to switch them to Java {}.", version->major, *note,
                     add_label, java_major);
}

namespace {

struct PanelProps {
  TerminalJavaProps props;
  ShellProfile profile;
  friend bool operator==(const PanelProps&, const PanelProps&) = default;
};

ui::Node TerminalJavaPanel(const PanelProps& p) {
  const Ws ws = ui::use_context<Ws>();
  TerminalJavaState state = use_terminal_java(p.profile);
  auto status = ui::use_signal(JobStatus::idle());
  auto probe = ui::use_signal(ProbePairs{});
  const ui::ScopeId scope = ui::use_scope();

  const std::string home = path_text(p.props.java.home);
  const TerminalJavaSetup& setup = state.terminal_config.read();
  // Compares text, not folders: the same Java reached by another spelling of its path counts as
  // another one. No value, an equal value and a different value are the three states that the
  // labels below tell apart.
  const bool on = setup.value && *setup.value == home;
  const std::string place = java_home_target_text(state.profile);
  const std::string add_label = setup.value ? "Switch to this Java" : "Add to my terminal";

  std::string summary = "Use this Java in my terminal too";
  if (on) {
    summary += " · on";
  } else if (setup.value) {
    summary += " · set to another Java";
  }

  ui::Node panel = ui::details().cls("inline-form").child(
      ui::summary().text(std::move(summary)),
      ui::p().cls("settings-hint").text(
          "Optional — Marquelind doesn't need it. For running Gradle or other Java tools yourself. " +
          (on ? fmt::format("Already in {}.", place) : fmt::format("This goes at the end of {}:", place))));
  if (!on) panel.child(ui::code().cls("install-command").text(java_home_block(state.profile.fish, home)));
  if (!setup.other_lines.empty()) {
    panel.child(ui::p().cls("settings-hint").text(fmt::format(
        "{} also sets JAVA_HOME on line {}. Marquelind' lines come after, so they win; you can delete the old ones.",
        place, fmt::join(setup.other_lines, ", "))));
  }

  // Shared by Add and Remove. Earlier probe answers are cleared because they describe the terminal
  // before the change, and the rescan is raised after a failure too, so the panel shows what the
  // shell files hold now.
  auto after_change = [status, probe, rescan = state.terminal_rescan](const Result<std::string>& done) {
    status.set(done ? JobStatus::finished(done.value()) : JobStatus::failed(done.error()));
    probe.set({});
    raise_terminal_rescan(rescan);
  };
  ui::Node actions = ui::div().cls("install-actions");
  if (!on) {
    actions.child(ui::button()
                      .cls("btn btn-sm")
                      .on_click([profile = state.profile, home, after_change] {
                        after_change(set_user_java_home(profile, home));
                      })
                      .attr("data-action", "add-terminal-java")
                      .text(add_label));
  }
  // Offered for whatever value is set, including another Java, so both buttons can show together.
  if (setup.value) {
    actions.child(ui::button()
                      .cls("btn btn-sm")
                      .on_click([profile = state.profile, after_change] { after_change(unset_user_java_home(profile)); })
                      .attr("data-action", "remove-terminal-java")
                      .text("Remove"));
  }
  actions.child(ui::button()
                    .cls("btn btn-sm")
                    .flag("disabled", status.read().is_running())
                    .on_click([ws, profile = state.profile, status, probe, scope] {
                      // Looked up at each click, so a wrapper added since the last render is
                      // found. Without one, only the terminal is asked.
                      std::optional<std::filesystem::path> gradlew = find_gradlew(ws.project_dir());
                      status.set(JobStatus::running(gradlew ? "Asking a new terminal and Gradle which Java they use…"
                                                            : "Asking a new terminal which Java it uses…"));
                      // Spawned in the panel's scope, which ties the probe to the panel. `gradlew`
                      // is moved here, so the status text above has to be chosen first.
                      ui::spawn_in(scope, probe_terminal_java(profile, std::move(gradlew), probe, status));
                    })
                    .attr("data-action", "check-terminal")
                    .text("Check my terminal"));
  panel.child(std::move(actions));

  const ProbePairs& pairs = probe.read();
  if (!pairs.empty()) {
    ui::Node checks = ui::div().cls("build-checks");
    for (const auto& [label, value] : pairs) {
      checks.child(ui::div().cls("check-text").child(ui::span().cls("check-label").text(label),
                                                     ui::span().cls("check-detail").text(value)));
    }
    const auto warning = terminal_java_warning(pairs, on, add_label, p.props.java.major, p.props.gradle_major,
                                               p.props.gradle_minor);
    if (warning) {
      checks.child(ui::p().cls("settings-hint hint-error").child(warning_icon()).text(" " + *warning));
    } else {
      checks.child(ui::p().cls("settings-hint").child(check_icon()).text(fmt::format(
          " Your terminal's Java works with Gradle {}.{}.", p.props.gradle_major, p.props.gradle_minor)));
    }
    panel.child(std::move(checks));
  }
  panel.child(ui::div().cls("publish-status-row").child(publish_status_pill(status.read(), "")));
  return panel;
}

}  // namespace

ui::Node TerminalJava(const TerminalJavaProps& props) {
  const BuildCardServices& services = use_build_card_services();
  // Without a known shell profile there is nothing to show. The panel is a separate component, so
  // its hooks run only when there is a profile and keep a fixed order.
  if (!services.shell_profile) return {};
  return ui::component(TerminalJavaPanel, PanelProps{props, *services.shell_profile});
}

}  // namespace mq
