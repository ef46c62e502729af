// The card that writes the encrypted backup of the keys and tells whether the
// keys changed since the last one.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/backup.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/pages/accounts/account_inputs.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Draws the backup card and runs the export behind its button. BackupCard creates the signals
// bundled here and hands them to the coroutine, so the export writes back to the card it was
// started from. A click checks the passwords, then spawns the export, which asks for a file,
// encrypts in a blocking job, records the backup in the settings and raises the workspace refresh.
// The freshness row and the line on what is covered come from workspace state at render time.
struct BackupSignals {
  ui::Signal<std::string> password;
  ui::Signal<std::string> repeated;
  ui::Signal<JobStatus> status;
};

ui::Task<void> export_encrypted_backup(std::string password, std::vector<fs::path> items, BackupSignals card,
                                       ui::Signal<Settings> settings, ui::Signal<std::uint64_t> refresh) {
  std::string title = "Save encrypted backup";
  std::string name = default_backup_file_name();
  std::optional<std::string> chosen = co_await pick_save_file(std::move(title), std::move(name));
  // Cancelling the dialog changes nothing: the typed passwords stay, the status is untouched and
  // no refresh is raised.
  if (!chosen) co_return;
  card.status.set(JobStatus::running("Encrypting…"));
  const fs::path output(*chosen);
  // The job owns the items and the password, while output is copied because record_backup still
  // needs it after the wait.
  auto write = [items = std::move(items), output, password = std::move(password)] {
    return write_encrypted_backup(items, output, password);
  };
  Status written = co_await ui::run_blocking_result(std::move(write));
  // Both fields are emptied whether or not the write worked, so a retry after a failure means
  // typing the password twice again.
  card.password.try_set(std::string());
  card.repeated.try_set(std::string());
  if (written.ok()) {
    // Recorded only after a successful write, so a failed export leaves the record of the earlier
    // backup as it was.
    settings.update([&](Settings& s) {
      record_backup(s, output);
      (void)save_settings(s);  // a failed settings write is not reported
    });
    card.status.try_set(JobStatus::finished("Saved — keep it off this computer (USB drive, password manager, cloud)"));
  } else {
    card.status.try_set(JobStatus::failed(written.error()));
  }
  raise_refresh(refresh);
}

// Builds the check row, its last value telling whether the backup is in order. Fresh leaves the
// switch for the final return, and so would a state added without a case of its own: it would be
// shown as a good backup.
CheckRow freshness_row(const BackupFreshness& freshness, const Settings& settings) {
  constexpr std::string_view kLabel = "Encrypted backup of your keys";
  switch (freshness.state) {
    case BackupState::NoBackup:
      return {std::string(kLabel), "No backup yet — if this computer is lost, so are your keys", false};
    case BackupState::Stale:
      return {std::string(kLabel), fmt::format("Last backup {} UTC, but keys changed since", freshness.backup_at),
              false};
    case BackupState::Fresh:
      break;
  }
  return {std::string(kLabel), fmt::format("Last backup {} UTC · {}", freshness.backup_at, settings.last_backup_path),
          true};
}

}  // namespace

ui::Node BackupCard() {
  const Ws ws = ui::use_context<Ws>();
  const BackupSignals card{ui::use_signal(std::string()), ui::use_signal(std::string()),
                           ui::use_signal(JobStatus::idle())};
  const Settings& settings = ws.settings.read();
  const JobStatus& status = card.status.read();
  // Without a home directory this becomes the relative path "keys". It serves only as the
  // placeholder and is not written to the settings.
  const fs::path default_keys = platform::home_dir().value_or(fs::path()) / "keys";

  const auto settings_signal = ws.settings;
  ui::Node keys_input = ui::input()
                            .cls("text-input")
                            .attr("value", settings.keys_dir)
                            .attr("placeholder", path_text(default_keys))
                            .on_input([settings_signal](const std::string& text) {
                              settings_signal.update([&](Settings& s) {
                                s.keys_dir = text;
                                (void)save_settings(s);
                              });
                            });

  std::string covers = "Covers " + path_text(resolve_keys_dir(settings));
  if (!trim(settings.android_keystore_path).empty()) covers += " and your upload keystore";
  // The command has to match the cipher, key derivation and archive format that
  // write_encrypted_backup produces; change them together.
  covers += ". Restore with: openssl enc -d -aes-256-cbc -pbkdf2 -in FILE | tar xz";

  return ui::div().cls("card").child(
      ui::h2().text("Backup"),
      ui::ul().cls("check-list").child(check_row(freshness_row(ws.backup_state.read(), settings))),
      ui::div().cls("build-config-grid").child(
          account_field("Keys folder",
                       ui::fragment({std::move(keys_input),
                                     ui::p().cls("settings-hint").text(
                                         "Upload keystore, .p12, .p8 and service-account files — outside every project.")})),
          account_field("Backup password", password_input(card.password, "At least 8 characters")),
          account_field("Repeat password", password_input(card.repeated, ""))),
      ui::div().cls("conn-test").child(
          ui::button()
              .cls("btn btn-sm")
              .flag("disabled", status.is_running())
              .text("Export encrypted backup…")
              .on_click([ws, card] {
                // Checked before the save dialog: a password the backup refuses
                // must not cost the user a trip through the dialog first.
                if (Status usable = check_backup_password(card.password.peek()); !usable) {
                  card.status.set(JobStatus::failed(usable.error()));
                  return;
                }
                // Reached only when the first password is acceptable, so one that is both refused
                // and mistyped gets the refusal message.
                if (card.password.peek() != card.repeated.peek()) {
                  card.status.set(JobStatus::failed("The passwords don't match."));
                  return;
                }
                // The password and the list of items are taken at the click, before the dialog
                // opens, so later edits to the settings don't change what this export contains.
                ui::spawn(export_encrypted_backup(card.password.peek(), backup_items(ws.settings.peek()), card,
                                                  ws.settings, ws.refresh));
              }),
          ui::div().cls("publish-status-row").child(publish_status_pill(status, ""))),
      ui::p().cls("settings-hint").text(std::move(covers)));
}

}  // namespace mq
