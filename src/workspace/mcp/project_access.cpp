#include "src/workspace/mcp/project_access.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "src/core/file_stamp.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/project/settings.h"
#include "src/workspace/mod/project_reads.h"
#include "src/workspace/mod/scan_identity.h"
#include "src/workspace/mod/scan_versions.h"
#include "src/workspace/stores/store_languages.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLogTailLines = 60;

bool holds_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder / name, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

bool cut_short_by_nul(std::string_view path_text) {
  return path_text.find('\0') != std::string_view::npos;
}

Result<std::string> required_str_arg(const McpJson& arguments, std::string_view name) {
  if (arguments.is_object()) {
    auto it = arguments.find(name);
    if (it != arguments.end() && it->is_string()) {
      std::string_view text = trim(it->get_ref<const std::string&>());
      if (!text.empty()) return std::string(text);
    }
  }
  return make_error(fmt::format("{} is required", name));
}

Result<fs::path> resolve_project_arg(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto text, required_str_arg(arguments, "project"));
  const fs::path folder(text);
  if (!folder.is_absolute()) return make_error("project must be an absolute path");
  std::error_code ec;
  if (cut_short_by_nul(text) || !fs::is_directory(folder, ec)) {
    return make_error(fmt::format("{} is not a folder", path_text(folder)));
  }
  const Settings settings = load_settings();
  const bool recent = std::any_of(settings.recent_projects.begin(), settings.recent_projects.end(),
                                  [&](const std::string& p) { return path_equal(p, folder); });
  if (recent || holds_file(folder, kProjectFileName) || holds_file(folder, kLegacyProjectFileName)) {
    return folder;
  }
  return make_error(fmt::format(
      "{} is not a Marquelind project: open it once in Marquelind, or pick one from list_projects",
      path_text(folder)));
}

namespace {

struct SyncedProject {
  ProjectState state;
  bool changed = false;  // the sync changed something the file does not hold yet
};

// The project as last read by this server, with the stamps of both names the
// record may have: while neither changed, the file holds what was read then, and
// reading it again (most of a get_project) is spared.
struct ReadProject {
  fs::path folder;
  FileStamp current;
  FileStamp legacy;
  ProjectState state;
};

std::mutex& read_projects_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ReadProject>& read_projects() {
  static std::vector<ReadProject> projects;
  return projects;
}

// The older name counts only while the current one is missing.
FileStamp legacy_stamp(const fs::path& folder, const FileStamp& current) {
  return current.present ? FileStamp{} : stamp_of(folder / kLegacyProjectFileName);
}

Result<ProjectState> load_readable_once(const fs::path& folder) {
  const timespec read_start = clock_now();
  const FileStamp current = stamp_of(folder / kProjectFileName);
  const FileStamp legacy = legacy_stamp(folder, current);
  {
    // The file's last-write time, which a load notes, is the one noted when the
    // kept record was read: the stamps say the file is the same.
    std::lock_guard lock(read_projects_mutex());
    for (const ReadProject& read : read_projects()) {
      if (read.folder == folder && read.current == current && read.legacy == legacy) return read.state;
    }
  }
  auto loaded = load_readable_project_state(folder);
  // A repair the load saved changed the file: the next call reads it again.
  // A folder with no record at all is not kept: there is nothing to spare.
  const FileStamp current_after = stamp_of(folder / kProjectFileName);
  if (!loaded || (!current.present && !legacy.present) || current_after != current ||
      legacy_stamp(folder, current_after) != legacy || !settled_before(current, read_start) ||
      !settled_before(legacy, read_start)) {
    return loaded;
  }
  std::lock_guard lock(read_projects_mutex());
  auto& projects = read_projects();
  std::erase_if(projects, [&](const ReadProject& read) { return read.folder == folder; });
  // A server works on a few projects at a time; the oldest read is dropped first.
  if (projects.size() >= 8) projects.erase(projects.begin());
  projects.push_back(ReadProject{folder, current, legacy, *loaded});
  return loaded;
}

Result<SyncedProject> read_and_sync(const fs::path& folder) {
  // Loading would give the defaults, and the sync's save would put them in the
  // file's place: an assistant must not reset a project it could not read.
  auto loaded = load_readable_once(folder);
  if (!loaded) {
    return make_error(fmt::format("{} is not a readable project file ({}); nothing was changed",
                                  path_text(project_state_path(folder)), loaded.error()));
  }
  SyncedProject out{std::move(loaded).value()};
  const bool identity_changed = sync_identity_from_files(out.state, folder);
  const Settings settings = load_settings();
  const bool numbers_changed = sync_build_numbers_from_files(out.state, folder, settings);
  out.changed = identity_changed || numbers_changed;
  return out;
}

}  // namespace

Result<ProjectState> load_and_sync_project(const fs::path& folder, const ProjectLock& /*held*/) {
  MQ_ASSIGN_OR_RETURN(SyncedProject synced, read_and_sync(folder));
  if (synced.changed) {
    const Status saved = save_project_state(folder, synced.state);
    // The save adds files to the folder (its temporary file, the lock file).
    forget_project_reads();
    MQ_TRY(saved);
  }
  return std::move(synced.state);
}

Result<ProjectState> load_and_sync_project(const fs::path& folder) {
  MQ_ASSIGN_OR_RETURN(SyncedProject synced, read_and_sync(folder));
  if (!synced.changed) return std::move(synced.state);
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  // Taking the lock may have made its file: the project is read again as it is now.
  forget_project_reads();
  return load_and_sync_project(folder, lock);
}

std::string_view platform_label(PlatformType type) {
  switch (type) {
    case PlatformType::Desktop:
      return "Desktop";
    case PlatformType::Ios:
      return "iOS";
    case PlatformType::Android:
      return "Android";
    case PlatformType::IosAndroid:
      return "iOS + Android";
  }
  return "iOS + Android";
}

McpJson project_summary_json(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return McpJson{{"missing", true}, {"project", folder}};
  }
  const ProjectState state = load_project_state(folder);
  return McpJson{{"app_name", state.app_name},
                 {"platform", platform_label(state.platform_type)},
                 {"project", folder},
                 {"version", state.version}};
}

McpJson list_recent_projects() {
  const Settings settings = load_settings();
  McpJson projects = McpJson::array();
  for (const std::string& folder : settings.recent_projects) {
    projects.push_back(project_summary_json(folder));
  }
  return McpJson{{"projects", std::move(projects)}};
}

std::vector<std::string> store_language_list() {
  std::vector<std::string> out;
  for (const StoreLanguage& lang : kStoreLanguages) {
    out.push_back(fmt::format("{} ({})", lang.code, lang.name));
  }
  return out;
}

Result<std::string> parse_store_language(std::string_view text) {
  const std::string_view code = trim(text);
  for (const StoreLanguage& lang : kStoreLanguages) {
    if (ascii_iequal(lang.code, code)) return std::string(lang.code);
  }
  return make_error(fmt::format("no language {}; Marquelind has {}", text,
                                fmt::join(store_language_list(), ", ")));
}

std::vector<std::string> log_tail(const std::vector<std::string>& lines) {
  const std::size_t skip = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end());
}

JobLog memory_job_log() { return JobLog::in_memory(); }

McpJson build_output_json(const ListedFile& file) {
  return McpJson{{"made", relative_age(file.modified)}, {"path", path_text(file.path)}};
}

}  // namespace mq
