#include "src/workspace/mod/project_reads.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "src/core/files.h"

namespace mq {

namespace fs = std::filesystem;

namespace {
thread_local ProjectReadsOnce* t_reads_once = nullptr;
}  // namespace

ProjectReadsOnce::ProjectReadsOnce() : outer_(t_reads_once) { t_reads_once = this; }

ProjectReadsOnce::~ProjectReadsOnce() { t_reads_once = outer_; }

const EnvMap* ProjectReadsOnce::kept_env_file(const fs::path& path) {
  if (t_reads_once == nullptr) return nullptr;
  const auto it = t_reads_once->env_files_.find(path.native());
  return it == t_reads_once->env_files_.end() ? nullptr : &it->second;
}

void ProjectReadsOnce::keep_env_file(const fs::path& path, const EnvMap& pairs) {
  if (t_reads_once != nullptr) t_reads_once->env_files_.insert_or_assign(path.native(), pairs);
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  if (t_reads_once != nullptr) {
    const auto it = t_reads_once->listings_.find(folder.native());
    if (it != t_reads_once->listings_.end()) return it->second.entries;
    if (listed_as_absent(folder)) return {};
  }
  ProjectReadsOnce::Listing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) listing.entries.push_back(it->path());
  listing.complete = !ec;
  if (t_reads_once == nullptr) return std::move(listing.entries);
  for (const fs::path& entry : listing.entries) listing.names.push_back(entry.filename().native());
  return t_reads_once->listings_.insert_or_assign(folder.native(), std::move(listing)).first->second.entries;
}

bool listed_as_absent(const fs::path& path) {
  if (t_reads_once == nullptr) return false;
  const std::string& text = path.native();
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

std::optional<std::string> read_project_text(const fs::path& path) {
  if (listed_as_absent(path)) return std::nullopt;
  return read_utf8_file(path);
}

std::string project_text_or_empty(const fs::path& path) { return read_project_text(path).value_or(std::string()); }

void forget_project_reads() {
  // Outer scopes too: the write happened under all of them.
  for (ProjectReadsOnce* scope = t_reads_once; scope != nullptr; scope = scope->outer_) {
    scope->env_files_.clear();
    scope->listings_.clear();
  }
}

}  // namespace mq
