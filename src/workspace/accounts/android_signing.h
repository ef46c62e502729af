// Which upload keystore, key alias and keystore password sign a project's Android
// release, and where the password came from. Passwords live in the credential
// store, one entry per keystore file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.h"
#include "src/core/result.h"
#include "src/project/project_state.h"
#include "src/workspace/model/check_row.h"

namespace mq {

// The credential store's service name of keystore passwords.
inline constexpr std::string_view kKeystoreCredentialService = "Framequill";

enum class KeystorePasswordSource { Environment, CredentialStore, NotSet };

struct AndroidSigning {
  std::optional<std::filesystem::path> keystore_path;  // "~/" already expanded
  std::string key_alias;                               // may be empty
  bool path_from_env = false;  // from ANDROID_KEYSTORE_PATH (.env files or environment)
  KeystorePasswordSource password_source = KeystorePasswordSource::NotSet;
  std::optional<std::string> keystore_password;  // present unless NotSet
  friend bool operator==(const AndroidSigning&, const AndroidSigning&) = default;
};

// The key alias of a project when ANDROID_KEY_ALIAS does not name one: its
// `android_key_alias` trimmed, else its `project_slug` trimmed and in lower case
// (keytool keeps aliases in lower case).
std::string default_key_alias(const ProjectState& state);

// The signing values of a project: ANDROID_KEYSTORE_PATH, ANDROID_KEY_ALIAS and
// ANDROID_KEYSTORE_PASSWORD from the project's .env files, else the process
// environment, else the settings' keystore path (trimmed), the given alias
// (unchanged) and the store's entry of the keystore. The store is asked only when
// there is a keystore path and no password variable. Never fails.
AndroidSigning android_signing(const std::filesystem::path& project,
                               std::string_view settings_keystore_path,
                               std::string_view key_alias,
                               platform::CredentialStore& store = platform::system_credential_store());

// The rows "Upload keystore" and "Keystore password"; the key is usable when both hold.
std::vector<CheckRow> android_signing_checks(const AndroidSigning& signing);

// The stored password of a keystore account, or nothing (no entry, an empty secret,
// or a store that cannot be asked).
std::optional<std::string> load_keystore_password(
    std::string_view account, platform::CredentialStore& store = platform::system_credential_store());

// Creates or replaces the stored password of a keystore account.
Status store_keystore_password(std::string_view account, std::string_view password,
                               platform::CredentialStore& store = platform::system_credential_store());

// "android-keystore:" and the path's text: the one account rule for reading and writing.
std::string keystore_account(const std::filesystem::path& keystore);

}  // namespace mq
