#include "src/workspace/mod/kept_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "src/core/file_stamp.h"
#include "src/core/unique_fd.h"

namespace mq {

namespace {

// The folders of a few projects' screenshots and sources; past that all are
// forgotten and looked at anew. A larger folder is not kept.
constexpr std::size_t kMostFolders = 256;
constexpr std::size_t kMostEntries = 4096;

struct KeptFolder {
  FileStamp stamp;         // the folder's, taken through the descriptor its entries were read by
  timespec looked_from{};  // the moment just before that stamp was taken
  std::map<std::string, bool, std::less<>> regular;  // name → a regular file is there
  std::optional<FolderNames> listing;
};

std::mutex g_mutex;
std::map<std::string, KeptFolder, std::less<>> g_folders;

// The stamp of the folder at `path`, links followed; nothing unless a folder is there.
std::optional<FileStamp> folder_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return stamp_from(st);
}

// What is kept of `folder` while its stamp is `stamp`: nothing when it changed,
// or when it had not settled by the time it was looked at.
KeptFolder* kept_while(const std::string& folder, const FileStamp& stamp) {
  const auto it = g_folders.find(folder);
  if (it == g_folders.end() || !(it->second.stamp == stamp) ||
      !settled_before(it->second.stamp, it->second.looked_from)) {
    return nullptr;
  }
  return &it->second;
}

// The record to add what was just read through a descriptor of the folder with
// `stamp` to: the kept one while it still holds, else one started afresh.
KeptFolder& record_for(const std::string& folder, const FileStamp& stamp, const timespec& from) {
  if (KeptFolder* kept = kept_while(folder, stamp)) return *kept;
  if (g_folders.size() >= kMostFolders) g_folders.clear();
  KeptFolder& fresh = g_folders[folder];
  fresh = KeptFolder{stamp, from, {}, std::nullopt};
  return fresh;
}

// A folder opened to read its entries through: what is read is of the folder the
// stamp describes, even if its path is made to lead elsewhere meanwhile.
struct OpenFolder {
  OpenFolder(const std::string& path, int flags)
      : from(clock_now()), fd(::open(path.c_str(), flags | O_DIRECTORY | O_CLOEXEC)) {
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0) {
      stamp = stamp_from(st);
    } else {
      fd.reset();
    }
  }
  timespec from;
  UniqueFd fd;
  FileStamp stamp;
};

bool regular_by_path(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What is at `name` in the open folder. A link's answer is not kept: where it
// leads can change while the folder does not. Only "nothing there" and what the
// entry itself is are.
struct Look {
  bool regular = false;
  bool keep = false;
};
Look look_at(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {false, errno == ENOENT};
  if (!S_ISLNK(st.st_mode)) return {S_ISREG(st.st_mode), true};
  struct stat target {};
  return {::fstatat(folder_fd, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode), false};
}

// A path cut at its last slash, when the name after it is an entry's own name.
struct FolderAndName {
  std::string folder;
  std::string name;
};
std::optional<FolderAndName> split_at_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return FolderAndName{slash == 0 ? std::string("/") : path.substr(0, slash), std::move(name)};
}

}  // namespace

std::vector<bool> regular_files_at(const std::vector<std::string>& paths) {
  std::vector<bool> regular(paths.size(), false);
  // The paths of each folder, in the order they came.
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> by_folder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].find('\0') != std::string::npos) continue;  // names nothing
    if (std::optional<FolderAndName> split = split_at_folder(paths[i])) {
      by_folder[std::move(split->folder)].emplace_back(i, std::move(split->name));
    } else {
      regular[i] = regular_by_path(paths[i]);
    }
  }
  for (const auto& [folder, names] : by_folder) {
    // One look at the folder answers for all its names while it is unchanged.
    const timespec now = clock_now();
    const std::optional<FileStamp> stamp = folder_stamp(folder);
    if (!stamp) continue;  // no folder: nothing below it either
    if (!settled_before(*stamp, now)) {
      // Just changed, so nothing seen now could be kept: each is looked at by its path.
      for (const auto& [index, name] : names) regular[index] = regular_by_path(paths[index]);
      continue;
    }
    {
      std::lock_guard lock(g_mutex);
      if (const KeptFolder* kept = kept_while(folder, *stamp)) {
        bool all = true;
        for (const auto& [index, name] : names) {
          const auto it = kept->regular.find(name);
          if (it == kept->regular.end()) {
            all = false;
            break;
          }
          regular[index] = it->second;
        }
        if (all) continue;
      }
    }
    OpenFolder open(folder, O_PATH);
    if (!open.fd) {
      for (const auto& [index, name] : names) regular[index] = regular_by_path(paths[index]);
      continue;
    }
    std::vector<std::pair<const std::string*, bool>> kept_looks;
    for (const auto& [index, name] : names) {
      const Look look = look_at(open.fd.get(), name);
      regular[index] = look.regular;
      if (look.keep) kept_looks.emplace_back(&name, look.regular);
    }
    std::lock_guard lock(g_mutex);
    KeptFolder& record = record_for(folder, open.stamp, open.from);
    if (record.regular.size() + kept_looks.size() > kMostEntries) record.regular.clear();
    for (const auto& [name, is_regular] : kept_looks)
      record.regular.insert_or_assign(*name, is_regular);
  }
  return regular;
}

FolderNames list_folder(const std::filesystem::path& folder) {
  const std::string& path = folder.native();
  const std::optional<FileStamp> stamp = folder_stamp(path);
  if (stamp) {
    std::lock_guard lock(g_mutex);
    if (const KeptFolder* kept = kept_while(path, *stamp); kept && kept->listing)
      return *kept->listing;
  }
  FolderNames listing;
  const OpenFolder open(path, O_RDONLY);
  if (!open.fd) return listing;
  // The system's own listing call on the descriptor the stamp was taken through.
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(open.fd.get(), buffer, sizeof buffer);
    if (n <= 0) {
      listing.complete = n == 0;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listing.names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
  // A folder that had just changed when it was listed is listed anew next time.
  if (listing.complete && listing.names.size() <= kMostEntries &&
      settled_before(open.stamp, open.from)) {
    std::lock_guard lock(g_mutex);
    record_for(path, open.stamp, open.from).listing = listing;
  }
  return listing;
}

}  // namespace mq
