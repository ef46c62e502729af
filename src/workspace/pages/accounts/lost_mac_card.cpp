// The checklist for a lost or stolen computer, filled in with the project's own
// key ids, signing identity and key alias.
#include <optional>
#include <string>
#include <utility>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/workspace/accounts/apple.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/accounts/play.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/pages/accounts/account_inputs.h"
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// Builds an ordered checklist whose steps depend on the platforms of the project. LostMacCard
// reads the settings, the signing data and the project's .env values, and puts "(not set)" where a
// key id can't be found. For Android it also opens the service-account file through
// read_service_account_summary, to name the key and link to the right cloud project. The card only
// shows text and links; it revokes and changes nothing itself.
constexpr std::string_view kNotSet = "(not set)";

}  // namespace

// Returns the project id and a shortened key id, or nothing when the file can't be read, isn't a
// JSON object, or lacks either field as a string. The two come together or not at all, so a caller
// needs just one check.
std::optional<std::pair<std::string, std::string>> read_service_account_summary(std::string_view path) {
  const std::optional<std::string> text = read_utf8_file(platform::expand_home(path));
  if (!text) return std::nullopt;
  Result<ParsedJson> parsed = parse_json_with_duplicates(*text);
  // The order of the tests matters: the parsed value may be looked at only after ok(), and its
  // fields only once it is known to be an object.
  if (!parsed.ok() || !parsed->value.is_object()) return std::nullopt;
  const Json& object = parsed->value;
  const auto project = object.find("project_id");
  const auto key_id = object.find("private_key_id");
  if (project == object.end() || !project->is_string()) return std::nullopt;
  if (key_id == object.end() || !key_id->is_string()) return std::nullopt;
  // Twelve code points are enough to recognise the key in a list; LostMacCard adds "…" to show
  // that the id is cut.
  return std::pair{project->get<std::string>(), first_code_points(key_id->get<std::string>(), 12)};
}

// Steps are appended in the order the user should take them, which is why the iOS and Android
// blocks alternate instead of being merged. With both platforms the list has seven steps: sign
// out, App Store Connect key, Google key, Distribution certificate, Developer ID, upload key,
// restore. With iOS alone it has five, with Android alone four.
ui::Node LostMacCard() {
  const Ws ws = ui::use_context<Ws>();
  const PlatformType platform = ws.project.read().platform_type;
  const Settings& settings = ws.settings.read();
  const AndroidSigning& signing = ws.signing.read();
  ws.refresh.track();  // the .env files are read again after a refresh
  const EnvMap env = project_env(ws.folder.read());

  ui::Node steps = ui::ol().cls("lost-steps");
  steps.child(ui::li()
                  .text("Sign the computer out of your Apple ID and Google accounts, and mark any Apple device lost with it in ")
                  .child(external_link(links::kFindMy, "Find My"))
                  .text("."));
  if (involves_ios(platform)) {
    const std::string key_id = env_value(env, kAscKeyIdSetting).value_or(std::string(kNotSet));
    steps.child(ui::li()
                    .text("Revoke the App Store Connect API key ")
                    .child(ui::code().text(key_id))
                    .text(" and create a new one: ")
                    .child(external_link(links::kAscApiKeys, "Integrations"))
                    .text("."));
  }
  if (involves_android(platform)) {
    std::optional<std::pair<std::string, std::string>> summary;
    // The summary stays empty both when the setting is missing and when its file yields no usable
    // ids, so "(not set)" below can mean either.
    if (std::optional<std::string> file = env_value(env, kPlayKeySetting)) summary = read_service_account_summary(*file);
    // With a summary the link opens that project's accounts, otherwise the general page. The id is
    // encoded because it becomes a query value, and the base link must not carry a query of its
    // own, since "?project=" is appended to it.
    const std::string service_accounts =
        summary ? std::string(links::kServiceAccounts) + "?project=" + percent_encode(summary->first)
                : std::string(links::kServiceAccounts);
    steps.child(ui::li()
                    .text("Delete the Google service-account key ")
                    .child(ui::code().text(summary ? summary->second + "…" : std::string(kNotSet)))
                    .text(" and create a new one: ")
                    .child(external_link(service_accounts, "Service accounts"))
                    .text("."));
  }
  if (involves_ios(platform)) {
    steps.child(ui::li()
                    .text("Revoke the Distribution certificate (" +
                          (settings.apple_identity.empty() ? std::string("none selected") : settings.apple_identity) +
                          ") in ")
                    .child(external_link(links::kAppleCertificates, "Certificates"))
                    .text(", then create a new one and regenerate the profile above."));
    steps.child(ui::li()
                    .text("Developer ID certificates (macOS apps): don't revoke them yourself — ask ")
                    .child(external_link(links::kAppleContact, "Apple Developer Support"))
                    .text(" to revoke them from the theft date, so apps already downloaded keep opening."));
  }
  if (involves_android(platform)) {
    steps.child(ui::li()
                    .text("Create a new upload key (\"" + signing.key_alias +
                          "\") above and request an upload key reset in ")
                    .child(external_link(links::kPlayConsole, "Play Console"))
                    .text(" → App integrity → App signing. Apps never uploaded need nothing: the first upload "
                          "registers the new key."));
  }
  // Stays last for every platform: a backup made before these steps can't hold the keys created in
  // them, hence the new one at the end.
  steps.child(ui::li().text("Restore the rest from your encrypted backup, then make a new one."));

  return ui::details().cls("card inline-form").child(
      ui::summary().text("If this computer is lost or stolen"),
      ui::p().cls("settings-hint").text("In this order — the first ones let someone publish as you."),
      std::move(steps));
}

}  // namespace mq
