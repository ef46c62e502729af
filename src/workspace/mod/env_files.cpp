/*
 * Collects the KEY=value settings of ".env" files and merges them by layer. The lowest layer is a
 * single ambient file, found by walking the working directory and then the executable's parent
 * folders; the project's ".env" overrides it, and "fastlane/.env" overrides both. File contents
 * and merged results pass through ProjectReadsOnce, so a repeated question can be answered without
 * another read. The ambient search has two scopes of its own: a process-wide folder override
 * behind a mutex, and a per-thread remembered result.
 */
#include "src/workspace/mod/env_files.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/core/environment.h"
#include "src/core/file_stamp.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/mod/key_value_lines.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

std::mutex g_ambient_mutex;
std::optional<std::vector<fs::path>> g_ambient_override;
thread_local AmbientEnvSearchOnce* t_search_once = nullptr;

// The executable's path, read once: it does not change while the process runs.
const std::optional<fs::path>& executable_path() {
  static const std::optional<fs::path> path = running_executable();
  return path;
}

// The pairs of a file's text.
EnvMap env_pairs(std::string_view text) {
  EnvMap map;
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    // The first "=" splits the line, so "A=b=c" gives A the value "b=c". A trailing "# note" stays
    // part of the value, and "export A=1" is stored under "export A".
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Double quotes first, then single ones, so '"x"' keeps its double quotes.
    value = strip_char(strip_char(value, '"'), '\'');
    // A key repeated in one file keeps its last value; "A=" stores an empty text, which still
    // overrides a lower layer.
    map[std::string(key)] = std::string(value);
  }
  return map;
}

// The pairs of the files this process read: a project has a few such files.
KeptFileReads<EnvMap> g_read_env_files(16);

// The file's pairs, read now unless its stamp shows it is the one read before.
EnvMap read_env_pairs(const fs::path& path) {
  // Noted before the lookup, so the trail has the path even when the pairs come from an earlier
  // read.
  ReadTrail::note(path);
  return g_read_env_files
      .read(path, [](std::string_view text) { return std::optional<EnvMap>(env_pairs(text)); })
      .value_or(EnvMap());
}

}  // namespace

EnvMap parse_env_file(const fs::path& path) {
  if (const EnvMap* kept = ProjectReadsOnce::kept_env_file(path)) return *kept;
  EnvMap map = listed_as_absent(path) ? EnvMap() : read_env_pairs(path);
  ProjectReadsOnce::keep_env_file(path, map);
  return map;
}

// An override replaces the whole list, so an empty one means no ambient file at all.
std::vector<fs::path> ambient_env_folders() {
  {
    std::lock_guard lock(g_ambient_mutex);
    if (g_ambient_override) return *g_ambient_override;
  }
  std::vector<fs::path> folders;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) folders.push_back(cwd);
  if (const std::optional<fs::path>& exe = executable_path()) {
    // For /opt/app/bin/x this adds /opt/app/bin, /opt/app, /opt and /. The root is its own parent,
    // so without the break the loop would never end.
    for (fs::path dir = exe->parent_path(); !dir.empty(); dir = dir.parent_path()) {
      folders.push_back(dir);
      if (dir == dir.root_path()) break;
    }
  }
  return folders;
}

// The override is seen by every thread. Nested overrides must end in reverse order, since each
// restores what it found.
ScopedAmbientEnvFolders::ScopedAmbientEnvFolders(std::vector<fs::path> folders) {
  std::lock_guard lock(g_ambient_mutex);
  if (g_ambient_override) {
    had_previous_ = true;
    previous_ = std::move(*g_ambient_override);
  }
  g_ambient_override = std::move(folders);
}

ScopedAmbientEnvFolders::~ScopedAmbientEnvFolders() {
  std::lock_guard lock(g_ambient_mutex);
  if (had_previous_) {
    g_ambient_override = std::move(previous_);
  } else {
    g_ambient_override.reset();
  }
}

namespace {

// The search ends at the first folder that has the entry, even when it is a
// folder or yields nothing.
std::optional<fs::path> first_ambient_file(const std::vector<fs::path>& ambient_folders) {
  for (const fs::path& folder : ambient_folders) {
    std::error_code ec;
    fs::path candidate = folder / ".env";
    ReadTrail::note(candidate, true);
    // symlink_status does not follow links, so a dangling ".env" link also ends the search.
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> project_env_files(const fs::path& project_folder) {
  return {project_folder / ".env", project_folder / "fastlane" / ".env"};
}

}  // namespace

// Searches exactly the folders given, ignoring both the override and the thread's remembered
// result.
EnvMap load_env_files(const std::vector<fs::path>& files,
                      const std::vector<fs::path>& ambient_folders) {
  EnvMap map;
  if (std::optional<fs::path> ambient = first_ambient_file(ambient_folders)) map = parse_env_file(*ambient);
  for (const fs::path& file : files) {
    for (auto& [key, value] : parse_env_file(file)) map[key] = std::move(value);
  }
  return map;
}

EnvMap load_env_files(const std::vector<fs::path>& files) {
  EnvMap map;
  if (std::optional<fs::path> ambient = ambient_env_file()) map = parse_env_file(*ambient);
  for (const fs::path& file : files) {
    for (auto& [key, value] : parse_env_file(file)) map[key] = std::move(value);
  }
  return map;
}

EnvMap project_env(const fs::path& project_folder) {
  if (const EnvMap* kept = ProjectReadsOnce::kept_project_env(project_folder)) return *kept;
  EnvMap values = load_env_files(project_env_files(project_folder));
  ProjectReadsOnce::keep_project_env(project_folder, values);
  return values;
}

AmbientEnvSearchOnce::AmbientEnvSearchOnce() : outer_(t_search_once) { t_search_once = this; }

// Scopes on a thread must end innermost first, or the pointer would name a destroyed one.
AmbientEnvSearchOnce::~AmbientEnvSearchOnce() { t_search_once = outer_; }

bool AmbientEnvSearchOnce::holds_answer() {
  return t_search_once != nullptr && t_search_once->found_.has_value();
}

std::optional<fs::path> ambient_env_file() {
  // Returned before the folders are looked at, so an override set after this answer was found has
  // no effect within the scope.
  if (t_search_once && t_search_once->found_) return *t_search_once->found_;
  std::optional<fs::path> found = first_ambient_file(ambient_env_folders());
  if (t_search_once) t_search_once->found_ = found;
  return found;
}

std::optional<fs::path> project_env_source(const fs::path& project_folder, std::string_view key) {
  const std::vector<fs::path> files = project_env_files(project_folder);
  // Walks backwards because the later file wins in the merge: a key in both files is reported from
  // "fastlane/.env".
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (parse_env_file(*file).contains(std::string(key))) return *file;
  }
  std::optional<fs::path> ambient = ambient_env_file();
  if (ambient && parse_env_file(*ambient).contains(std::string(key))) return ambient;
  return std::nullopt;
}

}  // namespace mq
