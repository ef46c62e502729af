// The project report: the one JSON view of a project an assistant gets, computed
// anew from the project file, the settings, the .env files, the file system and
// the credential store on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/credentials.h"
#include "src/core/result.h"
#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "desktop-kit/src/mcp/protocol.h"

namespace mq {

// Loads and syncs the project (which may save it) and the settings, then reports.
// Fails only where loading the project fails (an unreadable file, a failed save).
// `store` is where keystore passwords are looked up.
Result<McpJson> project_report(
    const std::filesystem::path& folder,
    platform::CredentialStore& store = platform::system_credential_store());

// The report of records already loaded; reads the disk, never writes.
McpJson project_snapshot_json(
    const std::filesystem::path& folder, const ProjectState& state, const Settings& settings,
    platform::CredentialStore& store = platform::system_credential_store());

// Drops the "text" of every store-text field except those of `language` (exact
// match); with no language, of every field.
McpJson add_full_store_text(McpJson report, const std::optional<std::string>& language);

// The get_project tool.
ToolResult get_project_tool(const McpJson& arguments);

// The whole reply line of a successful get_project with request id `id`: the
// report is written once, straight into the line, and never built as a value.
// The error of a failed one, as get_project_tool gives it.
Result<std::string> get_project_reply_line(const McpJson& id, const McpJson& arguments);

}  // namespace mq
