#include "src/workspace/accounts/credential_checks.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/env_writer.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

CheckRow set_row(const EnvMap& env, std::string_view label, std::string_view setting) {
  const bool set = env_value(env, setting).has_value();
  return CheckRow{std::string(label),
                  set ? fmt::format("{} is set", setting) : fmt::format("{} is not set", setting),
                  set};
}

}  // namespace

CheckRow file_credential_row(const EnvMap& env, std::string_view label, std::string_view setting) {
  const std::optional<std::string> value = env_value(env, setting);
  if (!value) return CheckRow{std::string(label), fmt::format("{} is not set", setting), false};
  std::string path = *value;
  if (starts_with(path, "~/")) {
    if (auto home = platform::home_dir()) path = path_text(*home / path.substr(2));
  }
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return CheckRow{std::string(label), path, true};
  return CheckRow{std::string(label), fmt::format("File not found: {}", path), false};
}

CredentialChecks credential_checks(const fs::path& project_folder) {
  const EnvMap env = project_env(project_folder);
  CredentialChecks checks;
  checks.app_store = {
      set_row(env, "Key ID", "APP_STORE_CONNECT_API_KEY_KEY_ID"),
      set_row(env, "Issuer ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID"),
      file_credential_row(env, "Private key (.p8)", "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH"),
  };
  checks.google_play = {file_credential_row(env, "Service-account JSON", "GOOGLE_PLAY_JSON_KEY")};
  return checks;
}

}  // namespace mq
