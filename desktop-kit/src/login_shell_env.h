// Reading variables from the login shell, whose profile may set what the
// desktop session did not hand to the program.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Asks the login shell named by SHELL for the variables that it sets; names it
// leaves unset are missing from the map. Empty when there is no usable shell.
std::map<std::string, std::string> login_shell_env(const std::vector<std::string>& names);
// The same with a given shell.
std::map<std::string, std::string> login_shell_env_with(const std::string& shell,
                                                       const std::vector<std::string>& names);
// The command given to the login shell, and what is read back from its output.
std::string login_env_command(const std::vector<std::string>& names);
std::map<std::string, std::string> login_env_from_output(std::string_view output,
                                                        const std::vector<std::string>& names);

}  // namespace kit
