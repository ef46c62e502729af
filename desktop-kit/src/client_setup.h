// The set-up texts that add this program's `mcp` mode to Claude Desktop, Claude
// Code and Codex, naming the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

struct ClientSetup {
  std::string exe;             // the executable's path as text
  std::string claude_desktop;  // the configuration entry, pretty JSON of ten lines
  std::string claude_code;     // "claude mcp add <id> --scope user -- <exe> mcp"
  std::string codex;           // "codex mcp add <id> -- <exe> mcp"
  std::string config_file;     // where Claude Desktop keeps its configuration (see below)
  friend bool operator==(const ClientSetup&, const ClientSetup&) = default;
};

// The path as one word of a pasted shell command: in double quotes while it holds
// none of " $ ` \ !, else in single quotes (a quote written '\''), so that no path
// can end the word early or make the shell run anything.
std::string shell_word(std::string_view path);

// Where Claude Desktop keeps its configuration on this system: in the folder
// $XDG_CONFIG_HOME names (an absolute path), else "~/.config/Claude/claude_desktop_config.json".
std::string claude_desktop_config_file(const std::optional<std::string>& xdg_config_home);

// The texts for the application `id` and the executable at `exe`; the
// configuration file's place follows this process's $XDG_CONFIG_HOME.
ClientSetup client_setup_snippets(std::string_view id, std::string_view exe);

// The same for a program path (its bytes made valid UTF-8); without one, the id
// stands in for the program.
ClientSetup client_setup_snippets_for(std::string_view id, const std::optional<std::filesystem::path>& exe);

// The same for the running executable (/proc/self/exe).
ClientSetup client_setup_snippets_for_exe(std::string_view id);

}  // namespace kit
