// The Google Play card of the Accounts step and the service-account key set-up in it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "desktop-kit/src/ui/connect_window.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/play.h"
#include "src/workspace/pages/accounts/account_inputs.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/resource.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Shows whether Google Play is set up and lets the user pick, save and test a service-account key.
// PlayKeySetup starts a search on the pool and offers the results in two ways: a key of another
// project can be saved with one click, while a key from the keys folder or the file picker first
// becomes the chosen key and is saved with "Save and test". The search, the picker and the
// drop-down all write the same chosen_key signal, and the form is drawn from it. PlayCard wraps
// this set-up with the check rows and the connection test.
struct PlaySearch {
  std::vector<ServiceAccountKey> other_keys;  // other projects' keys
  std::vector<ServiceAccountKey> found_keys;  // keys in the keys folder
};

// Passed by value to the button handlers and to the picker coroutine, so they all work on the
// signals created by one PlayKeySetup. The chosen_key here is the same signal the search was
// given.
struct PlayKeyState {
  ui::Signal<std::optional<ServiceAccountKey>> chosen_key;
  ui::Resource<PlaySearch> search;
  ui::Signal<JobStatus> status;
};

// The keys of the other recent projects and the keys folder, read on the pool;
// nothing found when the search ended abnormally. Only a lone key found on disk
// is chosen for the user, never another project's; it is set with the lists, so
// the card draws both at once.
ui::Task<PlaySearch> find_play_keys(std::vector<std::string> recent, fs::path project,
                                    fs::path keys_dir,
                                    ui::Signal<std::optional<ServiceAccountKey>> chosen_key) {
  // Takes ownership of all its inputs, so the job reads no signals while it runs on the pool.
  auto search = [recent = std::move(recent), project = std::move(project), keys_dir = std::move(keys_dir)] {
    // The order must follow the fields of PlaySearch. Both lists have the same type, so swapping
    // them would compile and offer other projects' keys as keys found on disk.
    return PlaySearch{play_keys_from_recent_projects(recent, project), find_service_account_candidates(keys_dir)};
  };
  Result<PlaySearch> found = co_await ui::run_blocking_result(std::move(search));
  PlaySearch lists = found.ok() ? std::move(*found) : PlaySearch{};
  // One key found and none chosen: it is chosen. Two found: the user decides in the drop-down. A
  // key already chosen is kept, so a repeated search never overrides the user.
  if (!chosen_key.peek() && lists.found_keys.size() == 1)
    chosen_key.try_set(lists.found_keys.front());
  co_return lists;
}

// The last search's lists; empty ones before the first has ended.
PlaySearch play_search_of(const PlayKeyState& state) {
  return state.search.value().value_or(PlaySearch{});
}

// Cancelling leaves the choice and the status alone. A file that isn't a key reports a failure but
// keeps the earlier choice; a good one replaces it.
ui::Task<void> choose_play_key(PlayKeyState state) {
  // Named first: g++ 12 miscompiles literals passed inside a co_await.
  std::string title = "Choose the service-account key";
  std::string filter = "JSON key";
  std::vector<std::string> extensions = {"json"};
  std::optional<std::string> picked = co_await pick_file(std::move(title), std::move(filter), std::move(extensions));
  if (!picked) co_return;
  std::optional<ServiceAccountKey> key = parse_service_account(fs::path(*picked));
  if (!key) {
    state.status.set(JobStatus::failed(fmt::format("{} isn't a Google service-account key", path_text(fs::path(*picked)))));
    co_return;
  }
  state.chosen_key.set(std::move(key));
  // Clears what an earlier attempt left, such as the message about a file that wasn't a key.
  state.status.set(JobStatus::idle());
}

// A "Copy" button: puts `text` on the system clipboard and says in `status`
// whether it is there.
ui::Node copy_button(std::string text, ui::Signal<JobStatus> status) {
  // The outcome arrives in a callback, so the message is set there and not right after the call.
  return ui::button().cls("btn btn-sm").text("Copy").on_click([text = std::move(text), status] {
    kit::copy_text(text, [status](bool copied) {
      status.try_set(copied ? JobStatus::finished("Copied") : JobStatus::failed(std::string(kit::kCopyFailed)));
    });
  });
}

// One row with a label, a detail and an action, used both for the keys of other projects and for
// the email to invite.
ui::Node key_option(std::string label, std::string detail, ui::Node action) {
  return ui::div().cls("install-option").child(
      ui::div().cls("check-text").child(ui::span().cls("check-label").text(std::move(label)),
                                         ui::span().cls("check-detail").text(std::move(detail))),
      ui::div().cls("install-actions").child(std::move(action)));
}

// With fewer than two keys on disk there is nothing to select between, so this shows just the path
// of the chosen key, or nothing at all. That path may come from the file picker and lie outside
// the keys folder.
ui::Node key_choice(const PlayKeyState& state) {
  // A copy of the list, since the change handler below keeps it after this render is over.
  std::vector<ServiceAccountKey> found = play_search_of(state).found_keys;
  const std::optional<ServiceAccountKey>& chosen = state.chosen_key.read();
  if (found.size() < 2) {
    if (!chosen) return ui::empty();
    return ui::p().cls("settings-hint").text(path_text(chosen->path));
  }
  ui::Node select = ui::select().cls("text-input");
  // Selected while no key is chosen, and disabled so that the user can't pick it as an answer.
  select.child(ui::option().attr("value", "").flag("disabled", true).flag("selected", !chosen).text("— keys on this computer —"));
  for (const ServiceAccountKey& key : found) {
    const std::string value = path_text(key.path);
    select.child(ui::option()
                     .attr("value", value)
                     .flag("selected", chosen && path_equal(chosen->path, key.path))
                     .text(fmt::format("{} · {}", key.client_email, value)));
  }
  // The list is moved into the handler, so this must come after the loop that fills the options.
  select.on_change([state, found = std::move(found)](const std::string& value) {
    std::optional<ServiceAccountKey> match;
    for (const ServiceAccountKey& key : found) {
      // Compares the same path_text form that was written as the option's value, so both places
      // must build it alike. Without a match the choice is cleared, which disables saving.
      if (path_text(key.path) == value) {
        match = key;
        break;
      }
    }
    state.chosen_key.set(std::move(match));
  });
  return select;
}

}  // namespace

// Draws three parts in order: keys other projects already use, the form for a new key, and the
// status of the last action. Picking, copying and saving all report to that one status.
ui::Node PlayKeySetup() {
  const Ws ws = ui::use_context<Ws>();
  auto chosen_key = ui::use_signal(std::optional<ServiceAccountKey>{});
  // Searches again on every refresh of the workspace and when another project opens.
  auto search = ui::use_resource([ws, chosen_key] {
    ws.refresh.track();
    // Peeked so that typing in the keys folder field, which updates the settings on each input,
    // doesn't start a search each time. A changed folder is used from the next search on.
    const Settings& settings = ws.settings.peek();
    return find_play_keys(settings.recent_projects, ws.folder.read(), resolve_keys_dir(settings),
                          chosen_key);
  });
  const PlayKeyState state{chosen_key, search, ui::use_signal(JobStatus::idle())};

  const std::vector<ServiceAccountKey> others = play_search_of(state).other_keys;
  std::vector<ui::Node> top;
  if (!others.empty()) {
    top.push_back(ui::p().cls("settings-hint").text(
        "One service account can release every app of your developer account — this computer already has one:"));
    for (const ServiceAccountKey& key : others) {
      // This button saves the key directly and never touches chosen_key, so the form below keeps
      // its own choice.
      top.push_back(key_option(key.client_email, fmt::format("Used by {} · {}", key.project, path_text(key.path)),
                               ui::button().cls("btn btn-sm").text("Use this key").on_click([ws, state, key] {
                                 ws.save_play_key(state.status, key);
                               })));
    }
    top.push_back(ui::p()
                      .cls("settings-hint")
                      .text("If the test then says it can't edit this app, give that account access to it in ")
                      .child(external_link(links::kPlayUsers, "Play Console → Users and permissions"))
                      .text("."));
  }

  const std::optional<ServiceAccountKey>& chosen = state.chosen_key.read();
  ui::Node save = ui::div().cls("conn-test").child(
      ui::button().cls("btn btn-sm").flag("disabled", !chosen).text("Save and test").on_click([ws, state] {
        // Read at the click, so the key that is saved is the current choice. The check stays
        // beside the disabled flag because an empty optional must not be dereferenced.
        const std::optional<ServiceAccountKey>& key = state.chosen_key.peek();
        if (key) ws.save_play_key(state.status, *key);
      }));
  if (!chosen) save.child(ui::span().cls("settings-hint").text("Choose the downloaded JSON key"));

  // The form starts open only when no other project offers a key; otherwise it is the second
  // option, folded under "Or create a new key".
  ui::Node form =
      ui::details()
          .cls("inline-form")
          .flag("open", others.empty())
          .child(ui::summary().text(others.empty() ? "Set up a key" : "Or create a new key"),
                 ui::ol().cls("lost-steps").child(
                     ui::li()
                         .text("In Google Cloud, pick (or create) a project and ")
                         .child(external_link(links::kPlayApiLibrary, "enable the Google Play Android Developer API"))
                         .text("."),
                     ui::li()
                         .text("Open ")
                         .child(external_link(links::kServiceAccounts, "Service accounts"))
                         .text(", create one (no roles needed), then Keys → Add key → Create new key → JSON. The file "
                               "downloads once; Marquelind keeps a copy in your keys folder."),
                     ui::li()
                         .text("In ")
                         .child(external_link(links::kPlayUsers, "Play Console → Users and permissions"))
                         .text(", invite the service account's email (shown below once the key is chosen) and give it "
                               "access to this app with permission to manage releases and the store listing.")),
                 ui::div().cls("build-config-field").child(
                     ui::label().cls("build-config-label").text("Service-account key (JSON)"), key_choice(state),
                     ui::button().cls("btn btn-sm").text("Choose JSON…").on_click([state] {
                       ui::spawn(choose_play_key(state));
                     })),
                 chosen ? key_option("Invite this email in Play Console", chosen->client_email,
                                     copy_button(chosen->client_email, state.status))
                        : ui::empty(),
                 std::move(save),
                 ui::p().cls("settings-hint").child(external_link(links::kPlayApiGuide, "Google's guide to API access")));

  return ui::fragment({ui::fragment(std::move(top)), std::move(form),
                       ui::div().cls("publish-status-row").child(publish_status_pill(state.status.read(), ""))});
}

ui::Node PlayCard() {
  const Ws ws = ui::use_context<Ws>();
  const std::vector<CheckRow>& rows = ws.store_credentials.read().google_play;
  ui::Node list = ui::ul().cls("check-list");
  for (const CheckRow& row : rows) list.child(check_row(row));
  // Once every check passes the set-up is folded away but still there, so the key can be replaced
  // later.
  ui::Node setup = all_ok(rows) ? ui::details().cls("inline-form").child(ui::summary().text("Use a different key"),
                                                                         ui::component(PlayKeySetup))
                                : ui::component(PlayKeySetup);
  return ui::div().cls("card").child(ui::h2().text("Google Play"), std::move(list), std::move(setup),
                                     connection_test_row(ws.play_test.read(), [ws] { ws.start_play_check(); }));
}

}  // namespace mq
