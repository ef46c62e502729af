// The Apple card of the Accounts step and the App Store Connect key set-up in it.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/apple.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/pages/accounts/account_inputs.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/check_item.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/step_marks.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/resource.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Sample text for the Key ID placeholder; it is not put into the field.
constexpr std::string_view kExampleKeyId = "2X9R4HXF34";
constexpr std::string_view kExampleIssuerId = "57246542-96fe-1a63-e053-0824d011072a";

// The result of one search. An empty value also stands for a search that failed or has not ended,
// so the card draws all three alike.
struct AscSearch {
  std::vector<AscKey> other_keys;      // other projects' keys
  std::vector<AscKeyFile> found_keys;  // downloaded .p8 files
};

// The form's fields, which a search pre-fills.
struct AscKeyFields {
  ui::Signal<std::string> key_id;
  // Pre-filled from another project's key, as a downloaded file supplies only a key ID and a path.
  ui::Signal<std::string> issuer_id;
  // The file the form will save; nothing until the user chooses one or a search finds exactly one.
  ui::Signal<std::optional<fs::path>> chosen_p8;
};

// Everything the set-up's parts share. It is copied into click handlers and tasks, which change
// the form through the signals in it.
struct AscKeyState {
  ui::Resource<AscSearch> search;
  ui::Signal<std::string> key_id;
  ui::Signal<std::string> issuer_id;
  ui::Signal<std::optional<fs::path>> chosen_p8;
  // Handed to `save_asc_key` by both ways of saving, the form and "Use this key", so one pill
  // under the form serves both.
  ui::Signal<JobStatus> status;
};

// Reads the other projects' keys and the downloaded .p8 files off the UI thread
// (nothing found when that ended abnormally), then pre-fills only the fields that
// are still empty, with the lists, so the card draws both at once.
ui::Task<AscSearch> find_asc_keys(std::vector<std::string> recent, fs::path project,
                                  fs::path keys_dir, AscKeyFields fields) {
  // The closure owns its inputs and touches no signal, because it runs on another thread; the
  // fields are changed only after the await below.
  auto search = [recent = std::move(recent), project = std::move(project), keys_dir = std::move(keys_dir)] {
    return AscSearch{asc_keys_from_recent_projects(recent, project), find_asc_key_candidates(keys_dir)};
  };
  Result<AscSearch> found = co_await ui::run_blocking_result(std::move(search));
  AscSearch lists = found.ok() ? std::move(*found) : AscSearch{};
  // Tested after the search has ended, so an Issuer ID typed while it ran is kept.
  if (fields.issuer_id.peek().empty() && !lists.other_keys.empty()) {
    fields.issuer_id.try_set(lists.other_keys.front().issuer_id);
  }
  // With exactly one file there is nothing to choose, so its ID and path go in as a pair. With two
  // or more, `p8_display` offers a list instead.
  if (!fields.chosen_p8.peek() && lists.found_keys.size() == 1) {
    fields.key_id.try_set(lists.found_keys.front().key_id);
    fields.chosen_p8.try_set(lists.found_keys.front().path);
  }
  co_return lists;
}

// The last search's lists; empty ones before the first has ended.
AscSearch asc_search_of(const AscKeyState& state) {
  return state.search.value().value_or(AscSearch{});
}

// The state is taken by value because the task outlives the click handler that starts it.
ui::Task<void> choose_asc_key(AscKeyState state) {
  // Named first: g++ 12 miscompiles literals passed inside a co_await.
  std::string title = "Choose the App Store Connect key";
  std::string filter = "App Store Connect key";
  std::vector<std::string> extensions = {"p8"};
  std::optional<std::string> picked = co_await pick_file(std::move(title), std::move(filter), std::move(extensions));
  // A cancelled dialog leaves the form as it was.
  if (!picked) co_return;
  const fs::path path(*picked);
  // A file name that gives no ID leaves the Key ID field alone for the user to fill in; the path
  // is stored either way.
  if (std::optional<std::string> id = key_id_from_file_name(path)) state.key_id.set(std::move(*id));
  state.chosen_p8.set(path);
}

// The first unmet condition of the form, or nothing when it is ready.
std::optional<std::string> asc_form_hint(const AscKeyState& state) {
  // The file is asked for first, since choosing it can also fill in the Key ID that is tested
  // next.
  if (!state.chosen_p8.read()) return std::string("Choose the downloaded .p8 key");
  if (!is_key_id(trim(state.key_id.read()))) return std::string("The Key ID is 10 capital letters and digits");
  if (!is_issuer_id(trim(state.issuer_id.read()))) {
    return fmt::format("The Issuer ID looks like {}", kExampleIssuerId);
  }
  return std::nullopt;
}

// A key another project already uses is saved with one click and bypasses the form's fields and
// checks.
ui::Node other_key_row(const Ws& ws, const AscKeyState& state, const AscKey& key) {
  return ui::div()
      .cls("install-option")
      .child(ui::div().cls("check-text").child(
                 ui::span().cls("check-label").text("Key " + key.key_id),
                 ui::span().cls("check-detail").text(fmt::format("Used by {} · {}", key.project, path_text(key.key_file)))),
             ui::div().cls("install-actions").child(
                 ui::button().cls("btn btn-sm").text("Use this key").on_click([ws, status = state.status, key] {
                   // The handler holds its own copy of the key, since the list the row was drawn
                   // from is gone by the time of a click.
                   ws.save_asc_key(status, key);
                 })));
}

// Shows the chosen file in one of two ways: as plain text, or as a selection when the search found
// at least two files.
ui::Node p8_display(const AscKeyState& state) {
  std::vector<AscKeyFile> found = asc_search_of(state).found_keys;
  const std::optional<fs::path>& chosen = state.chosen_p8.read();
  // With fewer than two files a list would offer no choice, so only the chosen path is shown,
  // which may be one picked by hand.
  if (found.size() < 2) {
    if (!chosen) return ui::empty();
    return ui::p().cls("settings-hint").text(path_text(*chosen));
  }
  ui::Node select = ui::select().cls("text-input");
  // Selected while nothing is chosen, so that the list does not appear to have picked the first
  // key; being disabled, it cannot be chosen again.
  select.child(ui::option().attr("value", "").flag("disabled", true).flag("selected", !chosen).text("— downloaded keys —"));
  for (const AscKeyFile& file : found) {
    // This text is also the option's value, by which the change handler finds the file again.
    const std::string value = path_text(file.path);
    select.child(ui::option()
                     .attr("value", value)
                     .flag("selected", chosen && path_equal(*chosen, file.path))
                     .text(fmt::format("{} · {}", file.key_id, value)));
  }
  // The list is moved only now, after the loop has built the options from it; the handler needs it
  // after this function has returned.
  select.on_change([state, found = std::move(found)](const std::string& value) {
    for (const AscKeyFile& file : found) {
      // Comparing texts lets the handler store the path as the search found it instead of
      // rebuilding one from the option's value.
      if (path_text(file.path) != value) continue;
      // ID and path change together, so a selected file is not saved under the ID of the one
      // before it.
      state.key_id.set(file.key_id);
      state.chosen_p8.set(file.path);
      return;
    }
  });
  return select;
}

}  // namespace

// Draws the keys of other projects above a form for a new one. The background search fills the
// form's signals and supplies both lists; a choice, an edit or a picked file then changes the same
// signals, and the save button follows from them.
ui::Node AscKeySetup() {
  const Ws ws = ui::use_context<Ws>();
  const AscKeyFields fields{ui::use_signal(std::string()), ui::use_signal(std::string()),
                            ui::use_signal(std::optional<fs::path>{})};
  // Searches again on every refresh of the workspace and when another project opens.
  auto search = ui::use_resource([ws, fields] {
    ws.refresh.track();
    // Peeked, so a settings change alone starts no search. The reference is used only for the call
    // below, whose by-value parameters give the task its own copies.
    const Settings& settings = ws.settings.peek();
    return find_asc_keys(settings.recent_projects, ws.folder.read(), resolve_keys_dir(settings),
                         fields);
  });
  const AscKeyState state{search, fields.key_id, fields.issuer_id, fields.chosen_p8,
                          ui::use_signal(JobStatus::idle())};

  // Empty until the first search has ended, so the card starts without these rows and with the
  // form open.
  const std::vector<AscKey> others = asc_search_of(state).other_keys;
  std::vector<ui::Node> top;
  if (!others.empty()) {
    top.push_back(ui::p().cls("settings-hint").text("One key works for every app of your team — this computer already has one:"));
    for (const AscKey& key : others) top.push_back(other_key_row(ws, state, key));
  }

  // One result both disables the button and explains why, so the two cannot disagree.
  const std::optional<std::string> hint = asc_form_hint(state);
  ui::Node save = ui::button().cls("btn btn-sm").flag("disabled", hint.has_value()).text("Save and test").on_click([ws, state] {
    // Peeked because a click needs the value of that moment, not a redraw when it changes.
    const std::optional<fs::path>& p8 = state.chosen_p8.peek();
    // The button is disabled without a file, but the path is dereferenced below, so the handler
    // checks for itself.
    if (!p8) return;
    // Trimmed as in `asc_form_hint`, so the texts saved are the ones that were checked.
    ws.save_asc_key(state.status, AscKey{std::string(trim(state.key_id.peek())),
                                         std::string(trim(state.issuer_id.peek())), *p8, ""});
  });
  ui::Node actions = ui::div().cls("conn-test").child(std::move(save));
  if (hint) actions.child(ui::span().cls("settings-hint").text(*hint));

  // Open when this form is the only way to get a key, folded when another project's key is on
  // offer above it.
  ui::Node form =
      ui::details()
          .cls("inline-form")
          .flag("open", others.empty())
          .child(
              ui::summary().text(others.empty() ? "Set up a key" : "Or create a new key"),
              ui::ol().cls("lost-steps").child(
                  ui::li().text("Open ").child(external_link(links::kAscApiKeys, "App Store Connect → Users and Access → Integrations"))
                      .text(". The first time, the Account Holder has to click Request Access."),
                  ui::li().text("Click + to generate a key. Name it Marquelind. Access: Admin lets Marquelind also create "
                                "certificates and profiles; App Manager is enough for uploads and review."),
                  ui::li().text("Download the key right away — Apple lets you download it only once. Marquelind keeps a "
                                "copy in your keys folder."),
                  ui::li().text("The Issuer ID is shown above the list of keys on the same page.")),
              ui::div().cls("build-config-grid").child(
                  account_field("Private key (.p8)",
                            ui::fragment({p8_display(state),
                                          ui::button().cls("btn btn-sm").text("Choose .p8…").on_click([state] {
                                            // The click handler cannot wait for the dialog, so the
                                            // choice runs as a task of its own and sets the
                                            // signals when it ends.
                                            ui::spawn(choose_asc_key(state));
                                          })})),
                  account_field("Key ID", ui::input()
                                          .cls("text-input")
                                          .attr("placeholder", fmt::format("From the file name, e.g. {}", kExampleKeyId))
                                          .attr("value", state.key_id.read())
                                          .on_input([state](const std::string& text) {
                                            // The check accepts capitals only, so typing
                                            // "ab12cd34ef " stores "AB12CD34EF".
                                            state.key_id.set(ascii_upper(trim(text)));
                                          })),
                  account_field("Issuer ID", ui::input()
                                             .cls("text-input")
                                             .attr("placeholder", "Above the keys list")
                                             .attr("value", state.issuer_id.read())
                                             .on_input([state](const std::string& text) {
                                               // Only trimmed: unlike the Key ID, its letters keep
                                               // the case they were typed in.
                                               state.issuer_id.set(std::string(trim(text)));
                                             }))),
              std::move(actions),
              ui::p().cls("settings-hint").child(external_link(links::kAscApiKeyGuide, "Apple's guide to API keys")));

  return ui::fragment({ui::fragment(std::move(top)), std::move(form),
                       ui::div().cls("publish-status-row").child(publish_status_pill(state.status.read(), ""))});
}

// The check rows decide how the set-up appears: folded under "Use a different key" when all pass,
// in full view when one fails. The connection test below has its own status, separate from the one
// for saving a key.
ui::Node AppleCard() {
  const Ws ws = ui::use_context<Ws>();
  const std::vector<CheckRow>& rows = ws.store_credentials.read().app_store;
  ui::Node list = ui::ul().cls("check-list");
  for (const CheckRow& row : rows) list.child(check_row(row));
  // An empty list counts as passing, so the set-up is folded as long as there are no rows.
  ui::Node setup = all_ok(rows) ? ui::details()
                                      .cls("inline-form")
                                      .key("folded")
                                      .child(ui::summary().text("Use a different key"), ui::component(AscKeySetup))
                                : ui::component(AscKeySetup);
  return ui::div().cls("card").child(
      ui::h2().text("Apple"),
      ui::p().cls("settings-hint").text(
          "Signing identities, certificates and provisioning profiles live in the macOS keychain and Xcode, so they are "
          "set up on the Mac that builds for iOS. The App Store Connect key below works here: it uploads the listing "
          "and screenshots."),
      kAppleToolsHere ? ui::empty()
                      : ui::ul().cls("check-list apple-mac-rows").child(
                            not_applicable_item("Signing identity", std::string(kSetUpOnAMac)),
                            not_applicable_item("Provisioning profile", std::string(kSetUpOnAMac))),
      ui::p().cls("export-section-label").text("App Store Connect API key"), std::move(list), std::move(setup),
      connection_test_row(ws.asc_test.read(), [ws] { ws.start_app_store_check(); }));
}

}  // namespace mq
