#include "src/workspace/mod/project_reads.h"

#include <system_error>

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
    if (it != t_reads_once->listings_.end()) return it->second;
  }
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (t_reads_once != nullptr) t_reads_once->listings_.insert_or_assign(folder.native(), entries);
  return entries;
}

void forget_project_reads() {
  // Outer scopes too: the write happened under all of them.
  for (ProjectReadsOnce* scope = t_reads_once; scope != nullptr; scope = scope->outer_) {
    scope->env_files_.clear();
    scope->listings_.clear();
  }
}

}  // namespace mq
