/*
 * Decides whether the environment turns telemetry off. The process's own variables come first,
 * then the login shell's values, which are stored once under a mutex and copied out for each
 * decision.
 */
#include "desktop-kit/src/opt_outs.h"

#include <mutex>
#include <optional>

#include "desktop-kit/src/services.h"
#include "src/core/environment.h"
#include "src/core/text.h"

namespace kit {

namespace {

std::mutex login_env_mutex;
std::optional<std::map<std::string, std::string>> login_env_values;

// DISABLE_UPDATE_CHECK counts by being set, even to "0"; the others do not count when blank, "0",
// "no" or "false" in any letter case.
bool value_opts_out(const std::string& name, const std::optional<std::string>& value) {
  if (name == "DISABLE_UPDATE_CHECK") return value.has_value();
  if (!value) return false;
  auto trimmed = mq::ascii_lower(mq::trim(*value));
  return !(trimmed.empty() || trimmed == "0" || trimmed == "no" || trimmed == "false");
}

}  // namespace

// An id "my-app.x" gives MY_APP_X_NO_TELEMETRY.
std::vector<std::string> opt_out_env_names() {
  std::vector<std::string> names{"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK", "ORTAVELA_NO_TELEMETRY"};
  if (const KitApp* app = service_app()) {
    std::string name;
    for (char c : app->id) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == '-' || c == '.') c = '_';
      name.push_back(c);
    }
    names.push_back(name + "_NO_TELEMETRY");
  }
  return names;
}

bool telemetry_opted_out() {
  std::optional<std::map<std::string, std::string>> shell_values;
  {
    std::lock_guard lock(login_env_mutex);
    shell_values = login_env_values;
  }
  for (const auto& name : opt_out_env_names()) {
    std::optional<std::string> value = mq::env_text(name.c_str());
    if (!value) {
      if (!shell_values) {
        // Until the shell's values are known, an unset variable is taken as "1", so nothing is
        // recorded too early.
        value = "1";
      } else if (auto it = shell_values->find(name); it != shell_values->end()) {
        value = it->second;
      }
    }
    if (value_opts_out(name, value)) return true;
  }
  return false;
}

void set_login_env_values(std::map<std::string, std::string> values) {
  std::lock_guard lock(login_env_mutex);
  // The first caller wins; later values are dropped.
  if (!login_env_values) login_env_values = std::move(values);
}

bool login_env_values_set() {
  std::lock_guard lock(login_env_mutex);
  return login_env_values.has_value();
}

void forget_login_env_values() {
  std::lock_guard lock(login_env_mutex);
  login_env_values.reset();
}

}  // namespace kit
