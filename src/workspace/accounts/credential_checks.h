// Which store credentials a project names: the App Store Connect key and the
// Google Play service account, as check rows.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "src/workspace/mod/env_files.h"
#include "src/workspace/model/check_row.h"

namespace mq {

struct CredentialChecks {
  std::vector<CheckRow> app_store;    // "Key ID", "Issuer ID", "Private key (.p8)"
  std::vector<CheckRow> google_play;  // "Service-account JSON"
  friend bool operator==(const CredentialChecks&, const CredentialChecks&) = default;
};

// Read from the project's .env files, else the process environment; a value is
// never shown, only whether it is set (and, for files, whether the file exists).
CredentialChecks credential_checks(const std::filesystem::path& project_folder);

// The row of a setting that names a file: not set, the path ("~/" expanded) when
// the file exists, else "File not found: {path}".
CheckRow file_credential_row(const EnvMap& env, std::string_view label, std::string_view setting);

}  // namespace mq
