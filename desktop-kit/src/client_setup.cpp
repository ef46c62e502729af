#include "desktop-kit/src/client_setup.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "src/core/environment.h"
#include "src/core/escape.h"
#include "src/core/text.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// Shown literally: it is where the file lives on the system Claude Desktop runs on.
constexpr std::string_view kClaudeDesktopConfig = "%APPDATA%\\Claude\\claude_desktop_config.json";

}  // namespace

std::string shell_word(std::string_view path) {
  if (path.find_first_of("\"$`\\!") == std::string_view::npos) return "\"" + std::string(path) + "\"";
  return mq::shell_quote(path);
}

ClientSetup client_setup_snippets(std::string_view id, std::string_view exe) {
  // Sorted keys put "args" before "command"; the indent of two gives the ten lines.
  nlohmann::json entry = {{"args", nlohmann::json::array({"mcp"})}, {"command", std::string(exe)}};
  nlohmann::json config = {{"mcpServers", {{std::string(id), entry}}}};
  ClientSetup setup;
  setup.exe = std::string(exe);
  setup.claude_desktop = config.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string word = shell_word(exe);
  setup.claude_code = "claude mcp add " + std::string(id) + " --scope user -- " + word + " mcp";
  setup.codex = "codex mcp add " + std::string(id) + " -- " + word + " mcp";
  setup.config_file = std::string(kClaudeDesktopConfig);
  return setup;
}

ClientSetup client_setup_snippets_for(std::string_view id, const std::optional<fs::path>& exe) {
  if (!exe || exe->empty()) return client_setup_snippets(id, id);
  return client_setup_snippets(id, mq::utf8_lossy(exe->native()));
}

ClientSetup client_setup_snippets_for_exe(std::string_view id) {
  return client_setup_snippets_for(id, mq::running_executable());
}

}  // namespace kit
