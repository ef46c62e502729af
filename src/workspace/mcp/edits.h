// The five MCP tools that change a project. Each checks what it can without the
// project, then takes the project's lock, loads it, applies every given argument in
// a fixed order and saves the whole file, or answers an error and saves nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// Tool handlers: the call's arguments in, the tool's answer out.
ToolResult edit_app(const McpJson& arguments);
ToolResult edit_version(const McpJson& arguments);
ToolResult edit_languages(const McpJson& arguments);
ToolResult edit_store_text(const McpJson& arguments);
ToolResult edit_screens(const McpJson& arguments);

// The edits themselves: lock, load, change, save.
Status apply_app_settings(const std::filesystem::path& folder, const McpJson& arguments);
Result<McpJson> apply_version_change(const std::filesystem::path& folder, const McpJson& arguments);
Status apply_language_changes(const std::filesystem::path& folder,
                              const std::vector<std::string>& add,
                              const std::vector<std::string>& remove);
Status apply_store_text(const std::filesystem::path& folder, const std::string& code,
                        const McpJson& arguments);
Status apply_screen_changes(const std::filesystem::path& folder, const std::string& code,
                            const McpJson& arguments);

}  // namespace mq
