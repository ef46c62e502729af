/*
 * Builds one shell command that prints the wanted variables, runs it in the login shell and parses
 * the printed lines into a map. The command and the parser share the marker and the "name=value"
 * layout, so they must change together. A missing shell, an empty name list and a failed run all
 * give an empty map.
 */
#include "desktop-kit/src/login_shell_env.h"

#include <algorithm>

#include "desktop-kit/src/shell_probe.h"
#include "src/core/environment.h"
#include "src/core/text.h"

namespace kit {

namespace {
constexpr std::string_view kEnvMarker = "__kit_env__ ";
}  // namespace

// Only names the shell has set are printed, so that a variable the profile
// leaves unset does not come back as an empty value (which would count as set).
std::string login_env_command(const std::vector<std::string>& names) {
  std::string command;
  for (const auto& name : names) {
    if (!command.empty()) command += "; ";
    // `${PATH+x}` yields "x" even for a set but empty PATH, so that one is still printed; with
    // /bin the line is "__kit_env__ PATH=/bin".
    command += "if [ -n \"${" + name + "+x}\" ]; then printf '" + std::string(kEnvMarker) + name + "=%s\\n' \"${" +
               name + "}\"; fi";
  }
  return command;
}

std::map<std::string, std::string> login_env_from_output(std::string_view output,
                                                        const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  for (auto line : mq::split_lines(output)) {
    // Found anywhere in the line, since profile output without a final newline may stand before
    // the marker.
    auto at = line.find(kEnvMarker);
    if (at == std::string_view::npos) continue;
    auto rest = line.substr(at + kEnvMarker.size());
    // The first "=" ends the name, so "A=b=c" gives A the value "b=c".
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(rest.substr(0, eq));
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    values[name] = std::string(rest.substr(eq + 1));
  }
  return values;
}

std::map<std::string, std::string> login_shell_env_with(const std::string& shell,
                                                       const std::vector<std::string>& names) {
  if (shell.empty() || names.empty()) return {};
  auto output = run_login_shell(shell, login_env_command(names), kLoginShellTimeout);
  if (!output) return {};
  return login_env_from_output(*output, names);
}

std::map<std::string, std::string> login_shell_env(const std::vector<std::string>& names) {
  return login_shell_env_with(mq::env_var("SHELL").value_or(""), names);
}

}  // namespace kit
