// Small pieces the account cards share: the open and save file dialogs awaited
// inside a card's task, the labelled field and the password field, the connection
// test row, the check row of the cards' lists, and the links to the stores' web
// consoles.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// The system's open-file dialog for one file with one filter (extensions without
// dots); the chosen path, or nothing when the user cancels. Awaited in a task, so
// the UI keeps running while the dialog is open.
ui::Task<std::optional<std::string>> pick_file(std::string title, std::string filter_name,
                                               std::vector<std::string> extensions);

// The system's save-file dialog with a suggested file name; the chosen path, or
// nothing when the user cancels.
ui::Task<std::optional<std::string>> pick_save_file(std::string title, std::string suggested_name);

// A label over its control, the shape of every field of the cards' forms; `cls`
// is the row's class.
ui::Node account_field(std::string label, ui::Node body, std::string_view cls = "build-config-field");

// "Test connection" (a spinner and " Testing…" while the test runs; `start` on a
// click) beside the test's status, "Not tested yet" before the first.
ui::Node connection_test_row(const JobStatus& status, std::function<void()> start);

// A password field bound to `value`: every input event stores the field's whole text.
ui::Node password_input(ui::Signal<std::string> value, std::string_view placeholder);

// A link that opens in a new window.
ui::Node external_link(std::string_view href, std::string text);

// The web pages the account cards link to.
namespace links {
inline constexpr std::string_view kAscApiKeys = "https://appstoreconnect.apple.com/access/integrations/api";
inline constexpr std::string_view kAscApiKeyGuide =
    "https://developer.apple.com/documentation/appstoreconnectapi/creating-api-keys-for-app-store-connect-api";
inline constexpr std::string_view kFindMy = "https://www.icloud.com/find";
inline constexpr std::string_view kAppleCertificates = "https://developer.apple.com/account/resources/certificates/list";
inline constexpr std::string_view kAppleContact = "https://developer.apple.com/contact/";
inline constexpr std::string_view kPlayConsole = "https://play.google.com/console";
inline constexpr std::string_view kPlayUsers = "https://play.google.com/console/users-and-permissions";
inline constexpr std::string_view kPlayApiLibrary =
    "https://console.cloud.google.com/apis/library/androidpublisher.googleapis.com";
inline constexpr std::string_view kServiceAccounts = "https://console.cloud.google.com/iam-admin/serviceaccounts";
inline constexpr std::string_view kPlayApiGuide = "https://developers.google.com/android-publisher/getting_started";
}  // namespace links

}  // namespace mq
