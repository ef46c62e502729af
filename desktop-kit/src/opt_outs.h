// The variables that turn telemetry off (DISABLE_UPDATE_CHECK, DO_NOT_TRACK,
// ORTAVELA_NO_TELEMETRY and <APP_ID>_NO_TELEMETRY), read from the process and,
// where unset there, from the login shell's values.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kit {

std::vector<std::string> opt_out_env_names();
bool telemetry_opted_out();
// The login shell's values of the opt-out variables: set once per process; until
// then telemetry counts as opted out.
void set_login_env_values(std::map<std::string, std::string> values);
bool login_env_values_set();
// Forgets the login shell's values (tests only).
void forget_login_env_values();

}  // namespace kit
