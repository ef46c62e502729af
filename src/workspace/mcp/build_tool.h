// The build tool: the window's build job run inline in the call, with its log kept
// in memory, and the build numbers raised after a release build as the window
// raises them.
#pragma once

#include <filesystem>
#include <string_view>

#include "desktop-kit/src/mcp/protocol.h"
#include "platform/credentials.h"
#include "src/core/result.h"

namespace mq {

// The script of a target ("ios", "aab", "apk"), or the empty text for any other.
std::string_view build_script_for_target(std::string_view target);

// Loads and syncs the project, raises the number the script's release counts when
// auto-increment is on and the script is one Marquelind wrote (or there is none),
// saves the project every time, and answers {"next_android_version_code",
// "next_ios_build_number"}. Fails when the project file cannot be read or the save
// fails.
Result<McpJson> build_numbers_info(const std::filesystem::path& folder, std::string_view script);

// {"built": the newest file of the target's kind or null, "log": the last 60 lines,
// "numbers": build_numbers_info}, or the blocker, or the job's error followed by
// the last lines of its log. The keystore password is read from `store` and never
// shows in the answer, even where the build's own output printed it.
ToolResult build_tool(const McpJson& arguments,
                      platform::CredentialStore& store = platform::system_credential_store());

}  // namespace mq
