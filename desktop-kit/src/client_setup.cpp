#include "desktop-kit/src/client_setup.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "src/core/environment.h"
#include "src/core/escape.h"
#include "src/core/text.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClaudeDesktopConfigTail = "Claude/claude_desktop_config.json";

}  // namespace

std::string claude_desktop_config_file(const std::optional<std::string>& xdg_config_home) {
  // Only an absolute value counts, as for every XDG folder; the default is shown
  // with "~" so that the text reads the same for every user.
  if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
    std::string folder = *xdg_config_home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return (folder == "/" ? "" : folder) + "/" + std::string(kClaudeDesktopConfigTail);
  }
  return "~/.config/" + std::string(kClaudeDesktopConfigTail);
}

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
  setup.config_file = mq::utf8_lossy(claude_desktop_config_file(mq::env_var("XDG_CONFIG_HOME")));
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
