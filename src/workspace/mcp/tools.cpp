#include "src/workspace/mcp/tools.h"

#include <fmt/format.h>

#include <exception>

#include "src/workspace/mcp/build_tool.h"
#include "src/workspace/mcp/edits.h"
#include "src/workspace/mcp/generate_tool.h"
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/mcp/report.h"
#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/mod/env_files.h"

namespace mq {

namespace {

// The first text anywhere in the arguments longer than a project's text field
// takes, named by where it is ("captions[2].title"); the edit is refused whole.
Status check_argument_texts(const McpJson& value, const std::string& where) {
  if (value.is_string()) return check_text_field(where, value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      MQ_TRY(check_argument_texts(*it, where.empty() ? it.key() : fmt::format("{}.{}", where, it.key())));
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      MQ_TRY(check_argument_texts(value[i], fmt::format("{}[{}]", where, i)));
    }
  }
  return {};
}

// How a result is to be handed back: as a value, or for a reply, where a tool
// may give its value as the text it writes (json_text_value).
enum class ResultFor { Value, Reply };

ToolResult dispatch(std::string_view name, const McpJson& arguments, ResultFor result_for) {
  if (name == "build") return build_tool(arguments);
  if (name == "set_app") return edit_app(arguments);
  if (name == "get_project") {
    return result_for == ResultFor::Reply ? get_project_reply(arguments) : get_project_tool(arguments);
  }
  if (name == "set_version") return edit_version(arguments);
  if (name == "set_screens") return edit_screens(arguments);
  if (name == "list_projects") return list_recent_projects();
  if (name == "set_languages") return edit_languages(arguments);
  if (name == "set_store_text") return edit_store_text(arguments);
  if (name == "generate_screenshots") return generate_screenshots_tool(arguments);
  return make_error(fmt::format("no tool {}", name));
}

ToolResult run_tool(std::string_view name, const McpJson& arguments, ResultFor result_for) {
  // One call reads the settings once and looks for the ambient ".env" once,
  // however many of its parts ask.
  const SettingsReadOnce settings;
  const AmbientEnvSearchOnce ambient_env;
  // A tool never ends the server: whatever a library throws becomes the answer.
  try {
    if (Status fits = check_argument_texts(arguments, ""); !fits) {
      return make_error(fmt::format("{}; nothing was changed", fits.error()));
    }
    return dispatch(name, arguments, result_for);
  } catch (const std::exception& ex) {
    return make_error(fmt::format("{} failed: {}", name, ex.what()));
  }
}

}  // namespace

ToolResult run_mcp_tool(std::string_view name, const McpJson& arguments) {
  return run_tool(name, arguments, ResultFor::Value);
}

ToolResult run_mcp_tool_for_reply(std::string_view name, const McpJson& arguments) {
  return run_tool(name, arguments, ResultFor::Reply);
}

}  // namespace mq
