// How the MCP tools reach a project: the "project" argument, the project read with
// its files' identity and build numbers, the recent-project list, store language
// codes, and small pieces of tool results.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/mcp/protocol.h"
#include "src/core/result.h"
#include "src/project/project_lock.h"
#include "src/project/project_state.h"
#include "src/workspace/model/file_labels.h"
#include "src/workspace/runner/job_log.h"

namespace mq {

// True when the text holds a NUL byte: the system would read the path only up to
// that byte, so such a text names no file or folder at all.
bool cut_short_by_nul(std::string_view path_text);

// The argument's text trimmed, or "{name} is required" when it is absent, not a
// string or blank.
Result<std::string> required_str_arg(const McpJson& arguments, std::string_view name);

// The "project" argument as a project folder: absolute, an existing folder, and a
// recent project or one holding a project file. The trimmed text, not made canonical.
Result<std::filesystem::path> resolve_project_arg(const McpJson& arguments);

// The project with identity and build numbers brought up to date from its own
// files, saved when that changed anything. Fails when the project file exists but
// cannot be read (it is left untouched), or when that save fails. A tool that
// changes the project takes the project's lock first and loads with it held, so
// the record it saves is the file's latest; a reader passes no lock, and the lock
// is taken (and the file read again) only when the sync has something to save.
Result<ProjectState> load_and_sync_project(const std::filesystem::path& folder,
                                           const ProjectLock& held);
Result<ProjectState> load_and_sync_project(const std::filesystem::path& folder);

// The list_projects result: {"projects": [...]} in the settings' order.
McpJson list_recent_projects();

// One entry of that list; a folder that no longer exists is {"missing", "project"}.
McpJson project_summary_json(const std::string& folder);

// "Desktop", "iOS", "Android" or "iOS + Android".
std::string_view platform_label(PlatformType type);

// The store language code matching the text (trimmed, ASCII case ignored), or
// "no language {}; Marquelind has {}".
Result<std::string> parse_store_language(std::string_view text);

// "ar-SA (Arabic)", … in table order.
std::vector<std::string> store_language_list();

// The last 60 lines (all of them when there are fewer).
std::vector<std::string> log_tail(const std::vector<std::string>& lines);

// A new, empty log kept in memory for a job the server runs inline. The job appends
// through one copy; the tool reads the lines through another once the job ended.
JobLog memory_job_log();

// {"made": relative age, "path": path text} of one built file.
McpJson build_output_json(const ListedFile& file);

}  // namespace mq
