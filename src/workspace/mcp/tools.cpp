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

ToolResult dispatch(std::string_view name, const McpJson& arguments) {
  if (name == "build") return build_tool(arguments);
  if (name == "set_app") return edit_app(arguments);
  if (name == "get_project") return get_project_tool(arguments);
  if (name == "set_version") return edit_version(arguments);
  if (name == "set_screens") return edit_screens(arguments);
  if (name == "list_projects") return list_recent_projects();
  if (name == "set_languages") return edit_languages(arguments);
  if (name == "set_store_text") return edit_store_text(arguments);
  if (name == "generate_screenshots") return generate_screenshots_tool(arguments);
  return make_error(fmt::format("no tool {}", name));
}

// Runs `body` as every tool call runs: over-long texts refused first, and
// whatever a library throws turned into the answer.
template <typename T, typename Body>
Result<T> run_guarded(std::string_view name, const McpJson& arguments, const Body& body) {
  // One call reads the settings once and looks for the ambient ".env" once,
  // however many of its parts ask.
  const SettingsReadOnce settings;
  const AmbientEnvSearchOnce ambient_env;
  // A tool never ends the server: whatever a library throws becomes the answer.
  try {
    if (Status fits = check_argument_texts(arguments, ""); !fits) {
      return make_error(fmt::format("{}; nothing was changed", fits.error()));
    }
    return body();
  } catch (const std::exception& ex) {
    return make_error(fmt::format("{} failed: {}", name, ex.what()));
  }
}

}  // namespace

ToolResult run_mcp_tool(std::string_view name, const McpJson& arguments) {
  return run_guarded<McpJson>(name, arguments, [&] { return dispatch(name, arguments); });
}

std::string run_mcp_tool_reply_line(const ToolCall& call) {
  // get_project, the call an assistant makes most, writes its report straight
  // into the reply line; every other tool's value is written there after.
  Result<std::string> line =
      run_guarded<std::string>(call.name, call.arguments, [&]() -> Result<std::string> {
        if (call.name == "get_project") return get_project_reply_line(call.id, call.arguments);
        return tool_reply_line(call, dispatch(call.name, call.arguments));
      });
  return line ? std::move(line).value()
              : tool_reply_line(call, ToolResult(make_error(line.error())));
}

}  // namespace mq
