// The Android upload-key card: which keystore (one for all projects), which key
// alias (one per project), the keystore password checked by keytool and kept in
// the credential store, and creating the keystore or a key for this app.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/credentials.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/keystore_tools.h"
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

// Inputs and job statuses of both forms on the card. UploadKeyCard fills it by position, so a
// field added, removed or moved here needs the same change in that initialiser list, where
// save_status is second and create_status last.
struct UploadKeyState {
  ui::Signal<std::string> password_to_save;
  ui::Signal<JobStatus> save_status;
  ui::Signal<std::string> cert_name;
  ui::Signal<std::string> cert_organisation;
  ui::Signal<std::string> cert_country;
  ui::Signal<std::string> new_password;
  ui::Signal<std::string> repeat_password;
  ui::Signal<JobStatus> create_status;
  // UploadKeyForm compares its state member in its own defaulted operator==, and
  // CreateUploadKeyProps compares the form in turn, so both depend on this one.
  friend bool operator==(const UploadKeyState&, const UploadKeyState&) = default;
};

// Prefers the store supplied through ws.services and falls back to the system one when either
// pointer is null. Callers pass the address of the result to a background job, so the store has to
// outlive the click that started it.
platform::CredentialStore& credential_store(const Ws& ws) {
  return ws.services && ws.services->store ? *ws.services->store : platform::system_credential_store();
}

// Changes the keystore path shared by all projects and writes the settings in the same update. The
// path is kept exactly as given: no trimming and no check that the file exists. The lambda moves
// path out, so it can supply the text only once.
void save_keystore_setting(const ui::Signal<Settings>& settings, std::string path) {
  settings.update([&](Settings& s) {
    s.android_keystore_path = std::move(path);
    (void)save_settings(s);  // a failed settings write is not reported
  });
}

// Takes the signal by value because the coroutine resumes after the click handler that spawned it
// has returned.
ui::Task<void> choose_keystore(ui::Signal<Settings> settings) {
  std::string title = "Choose upload keystore";
  std::string filter = "Keystore";
  std::vector<std::string> extensions = {"jks", "keystore", "p12"};
  std::optional<std::string> picked = co_await pick_file(std::move(title), std::move(filter), std::move(extensions));
  // With nothing picked, the current setting stays as it is.
  if (!picked) co_return;
  save_keystore_setting(settings, path_text(fs::path(*picked)));
}

// Checks the password, stores it and reports the outcome in save_status. The parameters are
// values, not references, since the caller's are gone by the time the task resumes; store is a
// plain pointer that the task does not own.
ui::Task<void> save_keystore_password(fs::path keystore, std::string alias, std::string password,
                                      platform::CredentialStore* store, UploadKeyState state,
                                      ui::Signal<std::uint64_t> refresh) {
  // The blocking part owns its inputs and touches no signal. It returns either an error or the
  // sentence to show, and the interface state is written only after the co_await below.
  auto work = [keystore = std::move(keystore), alias, password = std::move(password), store]() -> Result<std::string> {
    // The check comes before the write to the store, so a password that fails it does not replace
    // one kept earlier for the same keystore.
    MQ_ASSIGN_OR_RETURN(std::vector<std::string> aliases, check_keystore_password(keystore, password));
    // The entry is named after the keystore and not the alias, as one password serves the keys of
    // all projects. create_keystore_key writes to the same entry.
    MQ_TRY(store_keystore_password(keystore_account(keystore), password, *store));
    // keytool keeps aliases in lower case, so "MyApp" is listed as "myapp".
    for (const std::string& listed : aliases) {
      // The message repeats the alias as the project writes it, not in the form keytool listed it.
      if (same_key_alias(listed, alias)) return fmt::format("Saved — the keystore has \"{}\"", alias);
    }
    // A missing alias is no error: the password was right and is already stored. The job therefore
    // ends as finished, with a message that lists what the keystore does hold.
    std::string listed;
    // The separator goes in front of each alias but the first: "upload" and "key0" become "upload,
    // key0". A keystore without keys leaves the parentheses in the message empty.
    for (const std::string& a : aliases) listed += (listed.empty() ? "" : ", ") + a;
    return fmt::format("Saved, but the keystore has no \"{}\" key ({}). Create one below or change the alias.", alias,
                       listed);
  };
  Result<std::string> saved = co_await ui::run_blocking_result(std::move(work));
  // The typed password is cleared whether or not the check passed, so after a failure it has to be
  // typed again.
  state.password_to_save.try_set(std::string());
  state.save_status.try_set(saved.ok() ? JobStatus::finished(*saved) : JobStatus::failed(saved.error()));
  // Raised after a failure as well as after a success, once the status is set.
  raise_refresh(refresh);
}

// Creates the key, stores the password, and makes the keystore the configured one if the settings
// name none. Both uses of the form, a new keystore and another key in an existing one, run through
// here.
ui::Task<void> create_keystore_key(fs::path keystore, std::string alias, std::string password, std::string dname,
                                   platform::CredentialStore* store, UploadKeyState state,
                                   ui::Signal<Settings> settings, ui::Signal<std::uint64_t> refresh) {
  // The keystore path is copied into the lambda rather than moved, because it is needed again
  // after the co_await, when it may become the setting.
  auto work = [keystore, alias, password = std::move(password), dname = std::move(dname),
               store]() -> Result<std::string> {
    MQ_ASSIGN_OR_RETURN(fs::path certificate, create_upload_keystore(keystore, alias, password, dname));
    // Stored only once the key has been created, so a failed creation leaves the kept password
    // alone.
    MQ_TRY(store_keystore_password(keystore_account(keystore), password, *store));
    // Kept as a Result and not returned early: the key exists by now, so an unreadable fingerprint
    // only leaves the place after "SHA-256" blank instead of turning the job into a failure.
    Result<std::string> fingerprint = keystore_fingerprint(keystore, alias, password);
    return fmt::format(
        "Created \"{}\" · SHA-256 {} · certificate: {} — for an app already on Play, upload it under App integrity → "
        "Request upload key reset; for a new app, the first upload registers it.",
        alias, fingerprint.ok() ? *fingerprint : std::string(), path_text(certificate));
  };
  Result<std::string> created = co_await ui::run_blocking_result(std::move(work));
  // Both passwords are cleared on success and failure alike, while name, organisation and country
  // stay filled in for another try.
  state.new_password.try_set(std::string());
  state.repeat_password.try_set(std::string());
  // A path already in the settings is left as it stands. Only an empty or blank one is replaced,
  // and only after success: with no path set, a new upload.jks in the keys folder becomes the
  // keystore for all projects.
  if (created.ok() && trim(settings.peek().android_keystore_path).empty()) {
    save_keystore_setting(settings, path_text(keystore));
  }
  state.create_status.try_set(created.ok() ? JobStatus::finished(*created) : JobStatus::failed(created.error()));
  raise_refresh(refresh);
}

// An input bound both ways: the signal supplies the value when drawn, and each input event writes
// back to it. The handler holds its own copy of the signal since it runs after this function has
// returned.
ui::Node text_field(std::string label, ui::Signal<std::string> value) {
  return account_field(std::move(label),
               ui::input().cls("text-input").attr("value", value.read()).on_input([value](const std::string& text) {
                 value.set(text);
               }));
}

// The keystore path (typed, browsed, or set by the project's .env) and this app's
// key alias.
struct KeystoreLocationProps {
  std::string keystore_path;  // as the settings hold it
  // Locks both the path input and the Browse button, because a change to the settings would have
  // no effect while the .env value takes priority.
  bool path_from_env = false;
  std::string key_alias;  // as the project holds it
  // Shown while key_alias is empty; the card passes the trimmed project slug.
  std::string alias_placeholder;
  friend bool operator==(const KeystoreLocationProps&, const KeystoreLocationProps&) = default;
};

// Draws two fields with different reach: the path is written to the settings and so applies to
// every project, while the alias goes through ws to the open project alone.
ui::Node KeystoreLocation(const KeystoreLocationProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto settings_signal = ws.settings;
  ui::Node path_row =
      ui::div()
          .cls("settings-path-row")
          .child(ui::input()
                     .cls("text-input")
                     .attr("placeholder", "~/keys/upload.jks")
                     .attr("value", p.keystore_path)
                     .flag("disabled", p.path_from_env)
                     .on_input([settings_signal](const std::string& text) {
                       // Runs on each input event, so the settings are written while the path is
                       // still being typed and can briefly name a file that does not exist.
                       save_keystore_setting(settings_signal, text);
                     }),
                 ui::button()
                     .cls("btn settings-browse-btn")
                     .flag("disabled", p.path_from_env)
                     .text("Browse…")
                     .on_click([settings_signal] { ui::spawn(choose_keystore(settings_signal)); }));
  ui::Node keystore_field = account_field("Keystore (all projects)", std::move(path_row));
  // The hint has to be added before keystore_field is moved into the grid below.
  if (p.path_from_env) {
    keystore_field.child(ui::p().cls("settings-hint").text(
        "Set by ANDROID_KEYSTORE_PATH in this project's .env, which takes priority."));
  }
  return ui::div()
      .cls("build-config-grid")
      .child(std::move(keystore_field),
             account_field("Key alias (this app)", ui::input()
                                                       .cls("text-input")
                                                       .attr("value", p.key_alias)
                                                       .attr("placeholder", p.alias_placeholder)
                                                       .on_input([ws](const std::string& text) {
                                                         ws.set_android_key_alias(text);
                                                       })));
}

// Keystores found in the keys folder and the project while none is set, each with
// a button that makes it the keystore.
struct FoundKeystoresProps {
  std::vector<fs::path> found;
  friend bool operator==(const FoundKeystoresProps&, const FoundKeystoresProps&) = default;
};

// Offers the keystores the card found. Choosing one only changes the setting; the file stays where
// it is.
ui::Node FoundKeystores(const FoundKeystoresProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const auto settings_signal = ws.settings;
  const auto refresh = ws.refresh;
  ui::Node list = ui::div()
                      .cls("settings-field")
                      .child(ui::label().cls("build-config-label").text("Found on this computer"));
  for (const fs::path& keystore : p.found) {
    // One text serves as both the label and the saved value, so the path shown is the path that
    // gets set. The handler copies it, as this variable ends with the loop pass.
    const std::string text = path_text(keystore);
    list.child(ui::div()
                   .cls("settings-path-row")
                   .child(ui::span().cls("settings-hint").text(text),
                          ui::button()
                              .cls("btn btn-sm")
                              .text("Use")
                              .on_click([settings_signal, refresh, text] {
                                // The setting is saved before the refresh is raised, so whatever
                                // the refresh reads again already sees the new path.
                                save_keystore_setting(settings_signal, text);
                                raise_refresh(refresh);
                              })));
  }
  return list;
}

// What the card's forms share: their inputs and statuses live in the card, so a
// form drawn again keeps what was typed, and their tasks run in the card's scope.
struct UploadKeyForm {
  UploadKeyState state;
  std::string store_name;  // the credential store, as texts name it
  // The card's scope, taken in UploadKeyCard. The forms start their jobs in it rather than in a
  // scope of their own.
  ui::ScopeId scope = 0;
  friend bool operator==(const UploadKeyForm&, const UploadKeyForm&) = default;
};

// The password of an existing keystore: checked by keytool, then kept in the
// credential store.
ui::Node KeystorePassword(const UploadKeyForm& p) {
  const Ws ws = ui::use_context<Ws>();
  const UploadKeyState& state = p.state;
  const JobStatus& save_status = state.save_status.read();
  return account_field(
      "Keystore password",
      ui::fragment(
          {ui::div()
               .cls("settings-path-row")
               .child(password_input(state.password_to_save,
                                     "Checked against the keystore, then kept in " + p.store_name),
                      ui::button()
                          .cls("btn settings-browse-btn")
                          .flag("disabled", save_status.is_running())
                          .text("Save to " + p.store_name)
                          .on_click([ws, state, scope = p.scope] {
                            // Read at the click and not when the form was drawn, so the job gets
                            // the path and alias in force at that moment.
                            const AndroidSigning& now = ws.signing.peek();
                            // Set before the job is spawned: the running status disables the
                            // button, which keeps a second click from starting another check
                            // beside the first.
                            state.save_status.set(JobStatus::running("Checking…"));
                            ui::spawn_in(scope, save_keystore_password(
                                                    now.keystore_path.value_or(fs::path()),
                                                    now.key_alias, state.password_to_save.peek(),
                                                    &credential_store(ws), state, ws.refresh));
                          })),
           ui::div().cls("publish-status-row").child(publish_status_pill(save_status, ""))}),
      "settings-field");
}

// Creates the keystore with this app's key, or adds the key to the existing one.
struct CreateUploadKeyProps {
  UploadKeyForm form;
  // Chooses the texts and whether the form starts open. It does not reach start_key_creation,
  // which works out the path from the signing state itself.
  bool keystore_exists = false;
  std::string key_alias;
  friend bool operator==(const CreateUploadKeyProps&, const CreateUploadKeyProps&) = default;
};

// Starts the creation after checking the form; the status says why it did not.
void start_key_creation(const Ws& ws, const UploadKeyState& state, ui::ScopeId scope) {
  // Only the name is required here, and one made of spaces counts as empty. Organisation and
  // country go on to certificate_dname as they are, even when empty.
  if (trim(state.cert_name.peek()).empty()) {
    state.create_status.set(JobStatus::failed("Fill in a name."));
    return;
  }
  // An exact comparison without trimming, so a trailing space in one of the two fields counts as a
  // difference.
  if (state.new_password.peek() != state.repeat_password.peek()) {
    state.create_status.set(JobStatus::failed("The passwords don't match."));
    return;
  }
  const AndroidSigning& now = ws.signing.peek();
  // An existing path is used as it is, which adds the key to that keystore. With none configured
  // the target is upload.jks in the keys folder, so a keys folder of /home/me/keys gives
  // /home/me/keys/upload.jks.
  fs::path keystore =
      now.keystore_path.value_or(resolve_keys_dir(ws.settings.peek()) / "upload.jks");
  std::string dname = certificate_dname(state.cert_name.peek(), state.cert_organisation.peek(),
                                        state.cert_country.peek());
  // Reached only when the checks above passed, so a refused form keeps its button enabled. From
  // here on the running status disables it until the job sets the outcome.
  state.create_status.set(JobStatus::running("Creating key…"));
  ui::spawn_in(scope, create_keystore_key(std::move(keystore), now.key_alias,
                                          state.new_password.peek(), std::move(dname),
                                          &credential_store(ws), state, ws.settings, ws.refresh));
}

// One form for two cases. With a keystore present it offers to add a key and starts folded;
// without one it offers to create the keystore and starts open. The button calls the same function
// in both.
ui::Node CreateUploadKey(const CreateUploadKeyProps& p) {
  const Ws ws = ui::use_context<Ws>();
  const UploadKeyState& state = p.form.state;
  const JobStatus& create_status = state.create_status.read();
  const std::string hint = p.keystore_exists ? fmt::format(
                                                   "Adds the \"{}\" key to your keystore (use its "
                                                   "password) and exports the certificate Play "
                                                   "Console asks for.",
                                                   p.key_alias)
                                             : fmt::format(
                                                   "Creates the keystore in your keys folder with "
                                                   "the \"{}\" key, keeps the password in {} and "
                                                   "exports the certificate Play Console asks for.",
                                                   p.key_alias, p.form.store_name);
  return ui::details()
      .cls("inline-form")
      .flag("open", !p.keystore_exists)
      .child(
          ui::summary().text(p.keystore_exists ? "Add a key for this app"
                                               : "Create an upload keystore"),
          ui::p().cls("settings-hint").text(hint),
          ui::div()
              .cls("build-config-grid")
              .child(text_field("Name", state.cert_name),
                     text_field("Organisation", state.cert_organisation),
                     account_field("Country code", ui::input()
                                                       .cls("text-input settings-short-input")
                                                       .attr("placeholder", "CH")
                                                       .attr("maxlength", "2")
                                                       .attr("value", state.cert_country.read())
                                                       .on_input([country = state.cert_country](
                                                                     const std::string& text) {
                                                         // Stored in capitals as it is typed: "ch" becomes
                                                         // "CH" in the signal and so in the certificate name.
                                                         country.set(ascii_upper(text));
                                                       })),
                     account_field("Keystore password",
                                   password_input(state.new_password, "At least 6 characters")),
                     account_field("Repeat password", password_input(state.repeat_password, ""))),
          ui::div()
              .cls("conn-test")
              .child(ui::button()
                         .cls("btn btn-sm")
                         .flag("disabled", create_status.is_running())
                         .text(p.keystore_exists ? "Add key" : "Create keystore")
                         .on_click([ws, state, scope = p.form.scope] {
                           start_key_creation(ws, state, scope);
                         }),
                     ui::div()
                         .cls("publish-status-row")
                         .child(publish_status_pill(create_status, ""))));
}

}  // namespace

// Owns the state of the forms and decides which parts of the card appear. The location fields and
// the creation form are always there, the found list and the password form only when they can be
// of use.
ui::Node UploadKeyCard() {
  const Ws ws = ui::use_context<Ws>();
  // The signals are created here and handed down, outside every condition below, so a form that
  // disappears and returns finds its inputs and statuses again.
  const UploadKeyForm form{
      UploadKeyState{ui::use_signal(std::string()), ui::use_signal(JobStatus::idle()),
                     ui::use_signal(std::string()), ui::use_signal(std::string()),
                     ui::use_signal(std::string()), ui::use_signal(std::string()),
                     ui::use_signal(std::string()), ui::use_signal(JobStatus::idle())},
      std::string(platform::kCredentialStoreName), ui::use_scope()};
  const ProjectState& project = ws.project.read();
  const Settings& settings = ws.settings.read();
  const AndroidSigning& signing = ws.signing.read();
  const fs::path keys_dir = resolve_keys_dir(settings);

  std::error_code ec;
  // Needs a configured path and an actual file behind it; a folder does not count. The overload
  // with an error code makes a path that can't be examined count as missing instead of throwing
  // while the card is drawn.
  const bool keystore_exists =
      signing.keystore_path && fs::is_regular_file(*signing.keystore_path, ec);
  // The folders are searched only when the result could be used: not while .env fixes the path,
  // nor once the keystore is there. A configured path whose file is missing still leads to a
  // search.
  std::vector<fs::path> found = !signing.path_from_env && !keystore_exists
                                    ? find_keystores({keys_dir, ws.folder.read()})
                                    : std::vector<fs::path>{};

  ui::Node checks = ui::ul().cls("check-list");
  for (const CheckRow& row : android_signing_checks(signing)) checks.child(check_row(row));
  ui::Node card = ui::div().cls("card").child(
      ui::h2().text("Android upload key"),
      ui::p()
          .cls("hint card-hint")
          .text("Signs the AABs you upload. One keystore for all your apps, one key (alias) per "
                "app."),
      ui::component(KeystoreLocation,
                    KeystoreLocationProps{settings.android_keystore_path, signing.path_from_env,
                                          project.android_key_alias,
                                          std::string(trim(project.project_slug))}),
      std::move(checks));
  if (!found.empty())
    card.child(ui::component(FoundKeystores, FoundKeystoresProps{std::move(found)}));
  if (keystore_exists) card.child(ui::component(KeystorePassword, form));
  // Gets the alias from the signing state, the one start_key_creation will use, whereas the
  // location field above shows the project's own text, which may be empty.
  card.child(ui::component(CreateUploadKey,
                           CreateUploadKeyProps{form, keystore_exists, signing.key_alias}));
  return card;
}

}  // namespace mq
