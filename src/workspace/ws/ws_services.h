// What the project view and the workspace handle use of the world outside the
// UI: the functions behind the derived checks, the credential store, and the two
// file pickers. The window uses the defaults; tests put in fakes and an in-memory
// store.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentials.h"
#include "src/core/result.h"
#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/checks/provisioning.h"
#include "src/workspace/consistency/consistency.h"
#include "src/workspace/mod/git_state.h"
#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

// The functions the nine derived checks call, in the checks' order. Each runs on
// the UI thread when one of the check's inputs changes.
struct DerivedCheckFns {
  std::function<CredentialChecks(const std::filesystem::path& folder)> store_credentials;
  std::function<BuiltFiles(const std::filesystem::path& folder, std::string_view ios_artifact,
                           std::string_view android_artifact)>
      built_files;
  std::function<bool(const std::filesystem::path& folder)> is_dioxus;
  std::function<AndroidSigning(const std::filesystem::path& folder, std::string_view keystore_path,
                               std::string_view key_alias)>
      signing;
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> tracked_secrets;
  std::function<GitState(const std::filesystem::path& folder)> git_state;
  std::function<std::vector<PackageMismatch>(const std::filesystem::path& folder, std::string_view package)>
      package_findings;
  std::function<BackupFreshness(const Settings& settings)> backup_state;
  std::function<std::optional<ProvisioningProfile>(const std::filesystem::path& profile)> profile;
};

// The checks of the newest bundles, run on the blocking pool with owned copies:
// (project folder, the settings' keystore path, the project, the AAB) and (the
// IPA, the project's iOS bundle id).
using AabVerifier = std::function<std::vector<CheckRow>(std::filesystem::path, std::string, ProjectState, BuiltFile)>;
using IpaChecker = std::function<std::vector<CheckRow>(BuiltFile, std::string)>;

// One edit of the project: it changes only the fields it names, so that it can be
// applied to the record as the file holds it when the edit is saved.
using ProjectChange = std::function<void(ProjectState&)>;
// Applies and saves one edit (the workspace's `change_project`).
using ProjectEditor = std::function<Status(ProjectChange)>;

// Picks screenshots for (folder, language), or a logo for (folder, the current
// logo), and stores the choice through the editor; runs as a task of the project view.
// A chosen file that is refused is named in the error; the workspace shows it.
using ScreenshotPicker = std::function<ui::Task<Status>(ProjectEditor, std::filesystem::path, std::string)>;
using LogoPicker =
    std::function<ui::Task<Status>(ProjectEditor, std::filesystem::path, std::optional<std::string>)>;

struct WsServices {
  // Keystore passwords; the system's store when null. Must outlive the project view.
  platform::CredentialStore* store = nullptr;
  DerivedCheckFns checks;
  AabVerifier verify_aab;
  IpaChecker check_ipa;
  ScreenshotPicker pick_screenshots;
  LogoPicker pick_logo;
};

// The real checks over `store` (the system's when null) and the real pickers,
// which show the file dialogs.
WsServices default_ws_services(platform::CredentialStore* store = nullptr);

}  // namespace mq
