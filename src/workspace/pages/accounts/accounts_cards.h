// The Accounts step and its cards. Each is a component without props that takes
// the workspace handle `Ws` from the context.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <filesystem>

#include "ui/node.h"

namespace mq {

// The App Store Connect key set-up (keys of other projects, the create-a-key
// form) and the Apple card around it with the key's check rows and its test.
ui::Node AscKeySetup();
ui::Node AppleCard();

// The Google Play service-account key set-up and the card around it.
ui::Node PlayKeySetup();
ui::Node PlayCard();

// The Android upload keystore: path, alias, password, creating a key.
ui::Node UploadKeyCard();

// Secret files tracked by git, and taking them out of the index.
ui::Node SecretsCard();

// The encrypted backup of the keys folder and the upload keystore.
ui::Node BackupCard();

// What to do when the computer holding the keys is lost.
ui::Node LostMacCard();

// A service-account key file's `project_id` and the first 12 characters of its
// `private_key_id` ("~/" expanded); nothing when either is missing or unreadable.
std::optional<std::pair<std::string, std::string>> read_service_account_summary(std::string_view path);

}  // namespace mq
