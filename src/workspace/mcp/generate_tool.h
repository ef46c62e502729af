// The generate_screenshots tool: the flat-colour screenshot run of the window's
// "Generate Manual", inline in the call, with its log kept in memory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "desktop-kit/src/mcp/protocol.h"
#include "src/core/result.h"
#include "src/imaging/store_export.h"

namespace mq {

// Loads and syncs the project and replaces its generated_urls and output_paths with
// this run's (not merged), then saves it. Fails when the project file cannot be
// read or the save fails.
Status record_generated_screenshots(const std::filesystem::path& folder,
                                    const std::vector<std::string>& urls,
                                    const std::vector<ExportedImage>& written);

// {"files": images written, "folders": the recorded images' folders (sorted, no
// repeats), "log": the last 60 log lines}, or the first failure's text.
ToolResult generate_screenshots_tool(const McpJson& arguments);

}  // namespace mq
