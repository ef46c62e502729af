// The project file in a project folder: its name, load with repair of older files,
// whole-record saves, and the note of modification times that tells this process's
// own writes from other processes'.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/project/project_state.h"

namespace mq {

inline constexpr std::string_view kProjectFileName = "marquelind.json";
inline constexpr std::string_view kLegacyProjectFileName = "framequill.json";
// Prefix of every warning the project-file writer prints on standard error.
inline constexpr std::string_view kWarningPrefix = "[Marquelind] \u26A0\uFE0F  ";

// "marquelind.json" unless only the legacy "framequill.json" exists.
std::filesystem::path project_state_path(const std::filesystem::path& folder);

// A brand-new record (the colours "#3B82F6"/"#FFFFFF", empty `logo_dest`).
ProjectState default_project_state();

// Loads and repairs the folder's record; a missing or unreadable file gives a new
// record. Never fails. The one repair that saves (the old single source list) is
// made under the project's lock.
ProjectState load_project_state(const std::filesystem::path& folder);

// True when the folder's project file exists but cannot be read or parsed.
bool project_file_unreadable(const std::filesystem::path& folder);

// load_project_state from one read of the file, for a caller that must not go on
// with the defaults: when the file exists but cannot be read or parsed, why (the
// system's error, "it cannot be read as UTF-8 text", or the parse error).
Result<ProjectState> load_readable_project_state(const std::filesystem::path& folder);

// Writes the whole record under the project's lock (see project_lock.h); a caller
// that loaded the record to change it holds that lock from before the load.
// Failures, a lock that cannot be taken among them, are printed on standard error
// and returned.
Status save_project_state(const std::filesystem::path& folder, const ProjectState& state);

// Fails when the record, as the file would hold it, is past the read cap of a
// project file (16 MiB): such a record is never saved.
Status check_record_fits(const std::filesystem::path& folder, const ProjectState& state);

void pad_export_targets(ProjectState& state);
void migrate_project_state(ProjectState& state);

std::optional<std::filesystem::file_time_type> state_file_mtime(
    const std::filesystem::path& folder);
void remember_state_mtime(const std::filesystem::path& folder);
// True once after another process (or an editor, or a deletion) changed the file.
bool state_changed_externally(const std::filesystem::path& folder);

std::vector<std::string> locale_sources_for(const ProjectState& state, std::string_view lang);
std::vector<CaptionPair> locale_texts_for(const ProjectState& state, std::string_view lang);
// Makes sure the language's caption list exists and holds at least n pairs.
void locale_texts_entry(ProjectState& state, std::string_view lang, std::size_t n);

}  // namespace mq
