/*
 * Spares repeated disk reads within a scope and records what was read, so that a result can later
 * be checked for staleness. Both kinds of scope form a stack per thread: lookups use the innermost
 * ProjectReadsOnce, while a read is noted in every live ReadTrail. Scopes must therefore end on
 * their own thread, in reverse order of their start. Whoever writes project files must call
 * forget_project_reads, or a live scope goes on giving the old answers.
 */
#include "src/workspace/mod/project_reads.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "src/core/files.h"
#include "src/workspace/mod/kept_folders.h"

namespace mq {

namespace fs = std::filesystem;

namespace {
thread_local ProjectReadsOnce* t_reads_once = nullptr;
thread_local ReadTrail* t_trail = nullptr;
}  // namespace

ReadTrail::ReadTrail() : outer_(t_trail) {
  // Taken before any read is noted, because unchanged() accepts only stamps that had settled
  // before this moment.
  record_.started_ = clock_now();
  // A read answered from what a scope already keeps was made before the trail
  // began, unseen by it.
  bool kept = AmbientEnvSearchOnce::holds_answer();
  // Outer scopes count too, since an outer one answers again once the inner one has ended.
  for (const ProjectReadsOnce* scope = t_reads_once; scope != nullptr && !kept;
       scope = scope->outer_) {
    kept = !scope->env_files_.empty() || !scope->project_envs_.empty() || !scope->listings_.empty();
  }
  record_.complete_ = !kept;
  t_trail = this;
}

ReadTrail::~ReadTrail() { t_trail = outer_; }

void ReadTrail::note(const fs::path& path, bool link_itself) {
  for (ReadTrail* trail = t_trail; trail != nullptr; trail = trail->outer_) {
    std::vector<ReadRecord::Seen>& seen = trail->record_.seen_;
    // The first stamp stays: taking a new one at a later read would hide a change made between the
    // two. A path noted both as a link and as its target has two entries.
    const bool noted = std::any_of(seen.begin(), seen.end(), [&](const ReadRecord::Seen& s) {
      return s.path == path && s.link_itself == link_itself;
    });
    if (!noted)
      seen.push_back(
          ReadRecord::Seen{path, link_itself, link_itself ? link_stamp_of(path) : stamp_of(path)});
  }
}

bool ReadRecord::unchanged() const {
  // Matching stamps are not enough: a file changed too close to the start could change again under
  // the same stamp, so it counts as changed. A record with nothing noted gives true.
  return std::all_of(seen_.begin(), seen_.end(), [&](const Seen& s) {
    return settled_before(s.stamp, started_) &&
           (s.link_itself ? link_stamp_of(s.path) : stamp_of(s.path)) == s.stamp;
  });
}

ProjectReadsOnce::ProjectReadsOnce() : outer_(t_reads_once) { t_reads_once = this; }

ProjectReadsOnce::~ProjectReadsOnce() { t_reads_once = outer_; }

namespace {

// Keys are the path's text as given, so two spellings of one path are kept apart. The pointer
// leads into the scope's own map and dangles once that scope ends or is cleared.
const EnvMap* kept_in(const std::map<std::string, EnvMap>& kept, const fs::path& path) {
  const auto it = kept.find(path.native());
  return it == kept.end() ? nullptr : &it->second;
}

}  // namespace

const EnvMap* ProjectReadsOnce::kept_env_file(const fs::path& path) {
  return t_reads_once == nullptr ? nullptr : kept_in(t_reads_once->env_files_, path);
}

void ProjectReadsOnce::keep_env_file(const fs::path& path, const EnvMap& pairs) {
  if (t_reads_once != nullptr) t_reads_once->env_files_.insert_or_assign(path.native(), pairs);
}

const EnvMap* ProjectReadsOnce::kept_project_env(const fs::path& folder) {
  return t_reads_once == nullptr ? nullptr : kept_in(t_reads_once->project_envs_, folder);
}

void ProjectReadsOnce::keep_project_env(const fs::path& folder, const EnvMap& values) {
  if (t_reads_once != nullptr) t_reads_once->project_envs_.insert_or_assign(folder.native(), values);
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  // Noted before the listing is made, so a change during it shows as a differing stamp, and noted
  // even when the answer comes from the scope.
  ReadTrail::note(folder);
  if (t_reads_once != nullptr) {
    const auto it = t_reads_once->listings_.find(folder.native());
    if (it != t_reads_once->listings_.end()) return it->second.entries;
    if (listed_as_absent(folder)) return {};
  }
  FolderNames names = list_folder(folder);
  ProjectReadsOnce::Listing listing;
  listing.entries.reserve(names.names.size());
  for (const std::string& name : names.names) listing.entries.push_back(folder / name);
  // A listing cut short by an error is kept and given again like a full one, but it never proves
  // that a name is absent.
  listing.complete = names.complete;
  if (t_reads_once == nullptr) return std::move(listing.entries);
  listing.names = std::move(names.names);
  return t_reads_once->listings_.insert_or_assign(folder.native(), std::move(listing)).first->second.entries;
}

bool listed_as_absent(const fs::path& path) {
  if (t_reads_once == nullptr) return false;
  const std::string& text = path.native();
  // With "/p" fully listed and no "ios" in it, "/p/ios/a.txt" is absent without asking the system.
  // "/pq/x" also starts with "/p" but fails the slash test below.
  for (const auto& [folder, listing] : t_reads_once->listings_) {
    if (!listing.complete || folder.empty() || text.compare(0, folder.size(), folder) != 0) continue;
    // The name right below the folder; "." or ".." (or an empty name, from "//")
    // could lead anywhere, so they prove nothing.
    std::size_t start = folder.size();
    if (folder.back() != '/') {
      if (text.size() <= start || text[start] != '/') continue;
      ++start;
    }
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name = std::string_view(text).substr(start, end - start);
    if (name.empty() || name == "." || name == "..") continue;
    if (std::find(listing.names.begin(), listing.names.end(), name) == listing.names.end()) return true;
  }
  return false;
}

namespace {

// Whether the listing the scope holds of `folder` itself lacks the first name of
// `relative`.
bool first_name_unlisted(const ProjectReadsOnce::Listing* listing, std::string_view relative) {
  // No listing, or an incomplete one, proves nothing. An absolute `relative` starts with an empty
  // name and is left to the checks on the joined path.
  if (listing == nullptr || !listing->complete) return false;
  const std::string_view name = relative.substr(0, relative.find('/'));
  if (name.empty() || name == "." || name == "..") return false;
  return std::find(listing->names.begin(), listing->names.end(), name) == listing->names.end();
}

}  // namespace

const ProjectReadsOnce::Listing* ProjectReadsOnce::kept_listing(const fs::path& folder) {
  if (t_reads_once == nullptr) return nullptr;
  const auto it = t_reads_once->listings_.find(folder.native());
  return it == t_reads_once->listings_.end() ? nullptr : &it->second;
}

std::optional<std::string> read_project_text(const fs::path& folder, std::string_view relative) {
  // A single map lookup that can spare joining the path and walking all listings. An absence found
  // here or below needs no note of its own: the listing's folder was noted when it was read, or
  // the trail began as incomplete.
  if (first_name_unlisted(ProjectReadsOnce::kept_listing(folder), relative)) return std::nullopt;
  const fs::path path = folder / relative;
  // Catches absences further down: if "fastlane" is listed in the project but its own listing
  // lacks ".env", "fastlane/.env" passes the first test and stops here.
  if (listed_as_absent(path)) return std::nullopt;
  ReadTrail::note(path);
  return read_utf8_file(path);
}

// A missing or unreadable file looks the same as an empty one here; callers that must tell them
// apart need read_project_text.
std::string project_text_or_empty(const fs::path& folder, std::string_view relative) {
  return read_project_text(folder, relative).value_or(std::string());
}

// Trails keep their stamps, so a record noted before the write can still tell that the file
// changed.
void forget_project_reads() {
  // Outer scopes too: the write happened under all of them.
  for (ProjectReadsOnce* scope = t_reads_once; scope != nullptr; scope = scope->outer_) {
    scope->env_files_.clear();
    scope->project_envs_.clear();
    scope->listings_.clear();
  }
}

}  // namespace mq
