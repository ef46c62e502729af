// The card after a build that failed because of Java: it names an installed Java
// that fits the project's Gradle and rebuilds the same script with it.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "src/core/files.h"
#include "src/workspace/java/gradle_java.h"
#include "src/workspace/view/build_card_services.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/ui.h"

namespace mq {

// Draws nothing unless the last build failed and its log holds a Java error that
// classify_java_build_error knows. Otherwise it offers a rebuild with an installed Java that fits,
// or names the version to install.
ui::Node BuildJavaFix() {
  const Ws ws = ui::use_context<Ws>();
  const BuildCardServices& services = use_build_card_services();
  // The Java problem of the last build: only a failed build has one.
  auto problem = ui::use_memo([ws]() -> std::optional<JavaBuildError> {
    // The phase is checked before the log is read, so a running or successful build's output is
    // not searched for errors.
    if (ws.job_state<JobKind::Build>().phase != BuildState::Phase::Failed) return std::nullopt;
    return classify_java_build_error(ws.job_log(JobKind::Build).read().lines());
  });
  const std::optional<JavaBuildError>& error = problem.read();
  if (!error) return {};

  const GradleVersion gradle = gradle_version_of_project(ws.project_dir());
  // The error goes in beside the Gradle version, so the choice can depend on what went wrong as
  // well as on what Gradle accepts.
  const std::optional<JavaInstall> candidate =
      pick_java_avoiding(services.scan_java(), gradle.major, gradle.minor, *error);
  const std::string script = ws.build_label.read();

  ui::Node detail = ui::span().cls("check-detail");
  if (candidate) {
    detail.text(fmt::format("Java {} ({}) is installed and works with Gradle {}.{}.", candidate->version,
                            candidate->source, gradle.major, gradle.minor));
  } else {
    // Only 21 and 17 are offered: a Gradle that runs on at most Java 19 gets 17, one that runs on
    // Java 24 gets 21. JavaCard uses the same rule, so this text names the version its install
    // options offer.
    const std::uint32_t offered = highest_java_for(gradle.major, gradle.minor) >= 21 ? 21 : 17;
    detail.text(fmt::format("No installed Java fits — install Java {} in the Java card above, then build again.",
                            offered));
  }
  ui::Node card = ui::div().cls("card build-status-card").child(
      ui::div().cls("check-text").child(
          ui::span()
              .cls("check-label hint-error")
              .child(warning_icon())
              .text(" " + java_build_error_message(*error, gradle.major, gradle.minor)),
          std::move(detail)));
  // Without a candidate there is no button, only the advice above. An empty `script` means there
  // is no build to repeat, so the button is disabled.
  if (candidate) {
    card.child(ui::button()
                   .cls("btn btn-sm")
                   .flag("disabled", script.empty())
                   .on_click([ws, home = path_text(candidate->home), script] {
                     // The Java home is set before the build starts, so that this build already
                     // runs with it.
                     ws.choose_java_home(home);
                     ws.start_build(script);
                   })
                   .text(fmt::format("Build again with Java {}", candidate->major)));
  }
  return card;
}

}  // namespace mq
