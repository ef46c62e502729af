// The card that lists the secret files git tracks in the project and takes them
// out of the index, naming them in the project's .gitignore.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/workspace/accounts/secrets.h"
#include "src/workspace/pages/accounts/account_inputs.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// Lists the tracked secret files and, on a click, stops git from tracking them. SecretsCard draws
// the list from the workspace's tracked_secrets, and its button hands the paths to this coroutine,
// which does the git work in a blocking job and reports through the card's status. It raises the
// workspace refresh after a failure as well as after a success.
ui::Task<void> untrack_secrets(std::filesystem::path folder, std::vector<std::string> tracked,
                               ui::Signal<JobStatus> status, ui::Signal<std::uint64_t> refresh) {
  auto untrack = [folder = std::move(folder), tracked = std::move(tracked)] {
    return untrack_secrets_and_ignore(folder, tracked);
  };
  Status done = co_await ui::run_blocking_result(std::move(untrack));
  if (!done.ok()) {
    status.try_set(JobStatus::failed(done.error()));
  } else {
    status.try_set(JobStatus::finished("Untracked and added to .gitignore — commit the change"));
  }
  raise_refresh(refresh);
}

}  // namespace

ui::Node SecretsCard() {
  const Ws ws = ui::use_context<Ws>();
  // Created before the early return below, so the same hooks run on every render whether or not
  // files are tracked.
  auto status = ui::use_signal(JobStatus::idle());
  const std::vector<std::filesystem::path>& tracked = ws.tracked_secrets.read();
  ui::Node card = ui::div().cls("card").child(ui::h2().text("Secrets in git"));
  // Nothing to untrack: the card ends with one passed row and has neither a button nor a status.
  if (tracked.empty()) {
    card.child(ui::ul().cls("check-list").child(check_row(
        true, "No secret files tracked",
        "No .env, keys, keystores or service-account files are committed in this project")));
    return card;
  }
  ui::Node list = ui::ul().cls("check-list");
  for (const auto& path : tracked) {
    list.child(check_row(false, path.string(), "Tracked by git — anyone with the repository has it"));
  }
  const JobStatus& current = status.read();
  card.child(std::move(list),
             ui::div().cls("conn-test").child(
                 ui::button()
                     .cls("btn btn-sm")
                     .flag("disabled", current.is_running())
                     .text("Stop tracking them")
                     .on_click([ws, status] {
                       // The paths are read at the click, not taken from the render, and turned
                       // into strings because untrack_secrets expects them so.
                       std::vector<std::string> paths;
                       for (const auto& p : ws.tracked_secrets.peek()) paths.push_back(p.string());
                       // Set before the coroutine starts, so the button is disabled for the whole
                       // job and a second click can't start another one.
                       status.set(JobStatus::running("Untracking…"));
                       ui::spawn(untrack_secrets(ws.project_dir(), std::move(paths), status, ws.refresh));
                     }),
                 ui::div().cls("publish-status-row").child(publish_status_pill(current, ""))),
             ui::p().cls("settings-hint").text("The files stay on disk. Copies already committed remain in the "
                                               "history, so treat those keys as exposed and replace them."));
  return card;
}

}  // namespace mq
