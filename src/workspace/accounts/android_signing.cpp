/*
 * Resolves the keystore path, key alias and password for signing an Android release, and reports
 * whether they are ready. Each value is looked up by itself, with the project's environment ahead
 * of the fallback. The path has to be settled before the password, because the credential store
 * entry is named after it. The check rows are built from the resolved values alone, without asking
 * the store again.
 */
#include "src/workspace/accounts/android_signing.h"

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/accounts/keystore_tools.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

namespace {

constexpr std::string_view kUploadKeystoreLabel = "Upload keystore";
constexpr std::string_view kKeystorePasswordLabel = "Keystore password";

// The store's name at the start of a sentence.
std::string store_name_capitalised() {
  std::string name(platform::kCredentialStoreName);
  // Changes an ASCII lower-case letter only, for example 'k' (107) to 'K' (75); any other first
  // byte stays as it is.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

}  // namespace

// An alias made only of spaces falls through to the slug. A typed alias keeps its case, since only
// the slug goes through keytool_alias_case.
std::string default_key_alias(const ProjectState& state) {
  const std::string_view alias = trim(state.android_key_alias);
  if (!alias.empty()) return std::string(alias);
  return keytool_alias_case(trim(state.project_slug));
}

AndroidSigning android_signing(const fs::path& project, std::string_view settings_keystore_path,
                               std::string_view key_alias, platform::CredentialStore& store) {
  const EnvMap env = project_env(project);
  AndroidSigning signing;

  // If neither source gives a path, `keystore_path` stays unset and the store lookup below is
  // skipped.
  if (auto path = env_value(env, "ANDROID_KEYSTORE_PATH")) {
    signing.keystore_path = platform::expand_home(*path);
    signing.path_from_env = true;
  } else if (const std::string_view settings = trim(settings_keystore_path); !settings.empty()) {
    signing.keystore_path = platform::expand_home(settings);
  }

  signing.key_alias = env_value(env, "ANDROID_KEY_ALIAS").value_or(std::string(key_alias));

  // A password variable is taken even when no keystore path is known.
  if (auto password = env_value(env, "ANDROID_KEYSTORE_PASSWORD")) {
    signing.password_source = KeystorePasswordSource::Environment;
    signing.keystore_password = std::move(password);
  } else if (signing.keystore_path) {
    // The account is built from the expanded path, so a password must be saved under that same
    // form to be found here.
    if (auto stored = load_keystore_password(keystore_account(*signing.keystore_path), store)) {
      signing.password_source = KeystorePasswordSource::CredentialStore;
      signing.keystore_password = std::move(stored);
    }
  }
  return signing;
}

// Gives two rows, keystore first. The password row tells only where the password came from, not
// whether it opens the keystore.
std::vector<CheckRow> android_signing_checks(const AndroidSigning& signing) {
  std::vector<CheckRow> rows;
  if (!signing.keystore_path) {
    rows.push_back({std::string(kUploadKeystoreLabel), "Not set — choose or create one below", false});
  } else {
    // With an error code the status query does not throw. A directory is reported as not found
    // too, since it cannot be a keystore file.
    std::error_code ec;
    const auto status = fs::status(*signing.keystore_path, ec);
    const std::string path = path_text(*signing.keystore_path);
    if (!fs::exists(status) || fs::is_directory(status)) {
      rows.push_back({std::string(kUploadKeystoreLabel), fmt::format("File not found: {}", path), false});
    } else {
      rows.push_back({std::string(kUploadKeystoreLabel),
                      signing.path_from_env ? path + " (from .env)" : path, true});
    }
  }

  switch (signing.password_source) {
    case KeystorePasswordSource::CredentialStore:
      rows.push_back({std::string(kKeystorePasswordLabel),
                      fmt::format("In {}", platform::kCredentialStoreName), true});
      break;
    // This row still passes; its text merely recommends the credential store.
    case KeystorePasswordSource::Environment:
      rows.push_back({std::string(kKeystorePasswordLabel),
                      fmt::format("In the project's .env — {} is safer", platform::kCredentialStoreName),
                      true});
      break;
    case KeystorePasswordSource::NotSet:
      rows.push_back({std::string(kKeystorePasswordLabel), "Not saved yet", false});
      break;
  }
  return rows;
}

std::optional<std::string> load_keystore_password(std::string_view account,
                                                  platform::CredentialStore& store) {
  auto secret = store.read_secret(kKeystoreCredentialService, account);
  // Tested from the outside in, as each dereference is valid only after the check before it. An
  // empty secret counts as none, which leaves the source at NotSet.
  if (!secret.ok() || !secret->has_value() || (*secret)->empty()) return std::nullopt;
  return **secret;
}

// The account should come from keystore_account, the same rule android_signing reads by.
Status store_keystore_password(std::string_view account, std::string_view password,
                               platform::CredentialStore& store) {
  auto written = store.write_secret(kKeystoreCredentialService, account, password);
  if (!written.ok()) {
    return make_error(
        fmt::format("{} refused the password: {}", store_name_capitalised(), written.error()));
  }
  return {};
}

// For "/home/u/up.jks" the account is "android-keystore:/home/u/up.jks". Changing the prefix, or
// moving the keystore, leaves passwords already stored under a name that is no longer looked up.
std::string keystore_account(const fs::path& keystore) {
  return "android-keystore:" + path_text(keystore);
}

}  // namespace mq
