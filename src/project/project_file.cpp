#include "src/project/project_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_lock.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

using MTime = std::optional<fs::file_time_type>;

// The process-wide note of each project file's last-write time, by folder. Folders
// are compared as paths, component by component; there are only a few, so a list
// searched with path_equal is enough.
struct StateMtimes {
  std::mutex mutex;
  std::vector<std::pair<fs::path, MTime>> entries;

  // Stores `value` for the folder; returns the value it replaced, if there was one.
  std::optional<MTime> exchange(const fs::path& folder, MTime value) {
    for (auto& [f, t] : entries) {
      if (path_equal(f, folder)) {
        MTime old = t;
        t = value;
        return old;
      }
    }
    entries.emplace_back(folder, value);
    return std::nullopt;
  }
};

StateMtimes& state_mtimes() {
  static StateMtimes map;
  return map;
}

// A file counts as present exactly when its metadata can be read.
bool file_present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

bool parses_as_project(std::string_view text) { return project_state_from_json(text).ok(); }

bool unreadable_file(const fs::path& path) { return file_unreadable(path, parses_as_project); }

// Notes the last-write time of `file`, the folder's project file as just found.
void remember_state_mtime_of(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  StateMtimes& map = state_mtimes();
  std::lock_guard lock(map.mutex);
  map.exchange(folder, ec ? MTime() : MTime(t));
}

// Every reader refuses a file past the text cap: a record that large is never
// written, so the file stays as it was and readable.
Status record_text_fits(std::string_view text, const fs::path& path) {
  if (text.size() <= kTextFileCap) return {};
  return make_error(fmt::format("the project record would be {} MiB, and {} holds at most {} MiB; nothing was written",
                                (text.size() + (1 << 20) - 1) >> 20, path_text(path), kTextFileCap >> 20));
}

}  // namespace

Status check_record_fits(const fs::path& folder, const ProjectState& state) {
  auto text = project_state_to_json(state);
  if (!text) return make_error(text.error());
  return record_text_fits(*text, project_state_path(folder));
}

fs::path project_state_path(const fs::path& folder) {
  const fs::path current = folder / kProjectFileName;
  if (file_present(current)) return current;
  const fs::path legacy = folder / kLegacyProjectFileName;
  if (file_present(legacy)) return legacy;
  return current;
}

ProjectState default_project_state() {
  ProjectState s;
  s.primary_color = "#3B82F6";
  s.secondary_color = "#FFFFFF";
  s.logo_dest.clear();
  return s;
}

bool project_file_unreadable(const fs::path& folder) {
  return unreadable_file(project_state_path(folder));
}

namespace {

// The record a file's text gives, before any migration; nothing when the text
// cannot be parsed. `text` is the file's content, nothing when it is missing or unreadable.
ProjectState state_from_text(const std::optional<std::string>& text) {
  ProjectState state = default_project_state();
  if (text) {
    if (auto parsed = project_state_from_json(*text)) state = std::move(parsed).value();
  }
  pad_export_targets(state);
  return state;
}

ProjectState padded(ProjectState state) {
  pad_export_targets(state);
  return state;
}

// The folder's record as the file holds it, before any migration.
ProjectState read_project_state(const fs::path& folder) {
  const auto text = read_utf8_file(project_state_path(folder));
  remember_state_mtime(folder);
  return state_from_text(text);
}

// The record read once and repaired. The one repair that saves reads the file
// again under the project's lock, so an edit saved in the meantime stays.
ProjectState repaired_state(const fs::path& folder, ProjectState state) {
  if (!state.source_paths.empty()) {
    if (auto lock = ProjectLock::acquire(folder)) {
      state = read_project_state(folder);
      const bool had_legacy_sources = !state.source_paths.empty();
      migrate_project_state(state);
      if (had_legacy_sources) (void)save_project_state(folder, state);
      return state;
    }
  }
  migrate_project_state(state);
  return state;
}

}  // namespace

ProjectState load_project_state(const fs::path& folder) {
  return repaired_state(folder, read_project_state(folder));
}

Result<ProjectState> load_readable_project_state(const fs::path& folder) {
  // One look at each name tells both which file is the project's and what it is.
  std::error_code ec;
  fs::path path = folder / kProjectFileName;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    fs::path legacy = folder / kLegacyProjectFileName;
    fs::file_status legacy_status = fs::status(legacy, ec);
    if (fs::exists(legacy_status)) {
      path = std::move(legacy);
      status = legacy_status;
    }
  }
  ProjectState state = default_project_state();
  if (fs::is_regular_file(status)) {
    auto bytes = read_file_or_error(path);
    if (!bytes) return make_error(bytes.error());
    if (!is_valid_utf8(*bytes)) return make_error("it cannot be read as UTF-8 text");
    auto parsed = project_state_from_json(*bytes);
    if (!parsed) return make_error(parsed.error());
    state = std::move(parsed).value();
  }
  remember_state_mtime_of(folder, path);
  return repaired_state(folder, padded(std::move(state)));
}

Status save_project_state(const fs::path& folder, const ProjectState& state) {
  auto text = project_state_to_json(state);
  if (!text) {
    std::cerr << kWarningPrefix
              << fmt::format("Failed to serialize project state: {}\n", text.error());
    return make_error(text.error());
  }
  const fs::path path = project_state_path(folder);
  if (Status fits = record_text_fits(*text, path); !fits) {
    std::cerr << kWarningPrefix << fits.error() << "\n";
    return fits;
  }
  // The file may be a link planted in a cloned project: neither the file it leads
  // to nor the link is touched when it points out of the folder.
  if (Status inside = check_inside_project(folder, path); !inside) {
    std::cerr << kWarningPrefix << inside.error() << "\n";
    return inside;
  }
  // Normally the caller holds the lock for its whole load-change-save and this
  // shares it; a save that cannot be locked is not made at all.
  auto lock = ProjectLock::acquire(folder);
  if (!lock) {
    std::cerr << kWarningPrefix
              << fmt::format("Failed to save project state to {}: {}\n", path_text(path),
                             lock.error());
    return make_error(
        fmt::format("Failed to save project state to {}: {}", path_text(path), lock.error()));
  }
  // A file that cannot be parsed may hold the user's work: keep it beside the new one.
  if (unreadable_file(path)) keep_unreadable_aside(path, kWarningPrefix);
  Status written = write_file_atomic(path, *text);
  remember_state_mtime(folder);
  if (!written) {
    std::cerr << kWarningPrefix
              << fmt::format("Failed to save project state to {}: {}\n",
                             path_text(project_state_path(folder)), written.error());
    return make_error(
        fmt::format("Failed to save project state to {}: {}", path_text(path), written.error()));
  }
  return {};
}

void pad_export_targets(ProjectState& s) {
  s.ios_targets.resize(4, true);
  s.android_targets.resize(2, true);
  s.desktop_targets.resize(3, true);
}

void migrate_project_state(ProjectState& s) {
  constexpr std::string_view kMain = "en-US";
  if (s.locales.empty()) {
    s.locales.push_back(std::string(kMain));
  } else if (std::find(s.locales.begin(), s.locales.end(), kMain) == s.locales.end()) {
    s.locales.insert(s.locales.begin(), std::string(kMain));
  }

  if (!s.source_paths.empty()) {
    auto& main_sources = s.locale_sources[std::string(kMain)];
    for (const auto& p : s.source_paths) {
      const bool present = std::any_of(main_sources.begin(), main_sources.end(),
                                       [&](const std::string& q) { return path_equal(p, q); });
      if (!present) main_sources.push_back(p);
    }
    s.source_paths.clear();
  }

  const auto main_texts = s.locale_texts.find(std::string(kMain));
  if ((main_texts == s.locale_texts.end() || main_texts->second.empty()) &&
      !s.manual_texts.empty()) {
    s.locale_texts[std::string(kMain)] = s.manual_texts;
  }

  for (const auto& lang : s.locales) {
    const auto it = s.locale_sources.find(lang);
    const std::size_t n = it == s.locale_sources.end() ? 0 : it->second.size();
    locale_texts_entry(s, lang, n);
    s.locale_sources.try_emplace(lang);
  }

  s.locale = s.locales.front();

  if (!s.bundle_id.empty()) {
    if (s.ios_bundle_id.empty()) s.ios_bundle_id = s.bundle_id;
    if (s.android_bundle_id.empty()) s.android_bundle_id = s.bundle_id;
  }
}

std::optional<fs::file_time_type> state_file_mtime(const fs::path& folder) {
  std::error_code ec;
  const auto t = fs::last_write_time(project_state_path(folder), ec);
  if (ec) return std::nullopt;
  return t;
}

void remember_state_mtime(const fs::path& folder) { remember_state_mtime_of(folder, project_state_path(folder)); }

bool state_changed_externally(const fs::path& folder) {
  const MTime now = state_file_mtime(folder);
  StateMtimes& map = state_mtimes();
  std::optional<MTime> old;
  {
    std::lock_guard lock(map.mutex);
    old = map.exchange(folder, now);
  }
  if (!old) return false;
  return *old != now;
}

std::vector<std::string> locale_sources_for(const ProjectState& s, std::string_view lang) {
  const auto it = s.locale_sources.find(std::string(lang));
  return it == s.locale_sources.end() ? std::vector<std::string>{} : it->second;
}

std::vector<CaptionPair> locale_texts_for(const ProjectState& s, std::string_view lang) {
  const auto it = s.locale_texts.find(std::string(lang));
  return it == s.locale_texts.end() ? std::vector<CaptionPair>{} : it->second;
}

void locale_texts_entry(ProjectState& s, std::string_view lang, std::size_t n) {
  auto& list = s.locale_texts[std::string(lang)];
  if (list.size() < n) list.resize(n);
}

}  // namespace mq
