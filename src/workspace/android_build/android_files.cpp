#include "src/workspace/android_build/android_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <compare>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // follows links
}

// The folders a walk is inside, by identity (links followed). A link back to one
// of them is not entered again: one such link would repeat everything below it up
// to the system's limit on links in a path, two would make the walk exponential.
// A project from a clone may hold either.
class WalkTrail {
 public:
  // Enters the folder at `path` unless the walk is already inside it.
  bool enter(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    for (const auto& inside : inside_) {
      if (inside == id) return false;
    }
    inside_.push_back(id);
    return true;
  }
  void leave() { inside_.pop_back(); }

 private:
  std::vector<std::pair<dev_t, ino_t>> inside_;
};

void collect_below(const fs::path& folder, const std::function<bool(const fs::path&)>& wanted,
                   std::vector<fs::path>& found, WalkTrail& trail) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = folder / it->path().filename();
    if (is_folder(path)) {
      if (trail.enter(path)) {
        collect_below(path, wanted, found, trail);
        trail.leave();
      }
    } else if (wanted(path)) {
      found.push_back(path);
    }
  }
}

Status copy_below(const fs::path& source, const fs::path& target, WalkTrail& trail) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return make_error(os_error_text(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return make_error(os_error_text(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return make_error(os_error_text(ec));
    const fs::path from = source / it->path().filename();
    const fs::path to = target / it->path().filename();
    if (is_folder(from)) {
      if (!trail.enter(from)) continue;
      const Status copied = copy_below(from, to, trail);
      trail.leave();
      if (!copied) return copied;
      continue;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return make_error(os_error_text(ec));
  }
  return {};
}

// The ordering key of a version folder's name. Pieces are separated by '.', '-'
// and '_'; the leading pieces that are numbers form the release, whatever follows
// marks a pre-release of it ("rc1" in 35.0.0-rc1).
struct VersionKey {
  std::vector<std::uint64_t> release;
  std::vector<std::pair<std::string, std::uint64_t>> suffix;  // e.g. ("rc", 1)

  std::strong_ordering operator<=>(const VersionKey& other) const {
    if (auto c = release <=> other.release; c != 0) return c;
    // Same release numbers: the release itself ranks above any pre-release.
    if (suffix.empty() != other.suffix.empty()) {
      return suffix.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return suffix <=> other.suffix;
  }
};

VersionKey version_key(std::string_view name) {
  VersionKey key;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '.' && name[i] != '-' && name[i] != '_') continue;
    const std::string_view piece = name.substr(start, i - start);
    start = i + 1;
    if (key.suffix.empty()) {
      if (auto n = parse_u64(piece)) {
        key.release.push_back(*n);
        continue;
      }
    }
    // A pre-release piece: its letters, then a trailing number when there is one.
    std::size_t digits = piece.size();
    while (digits > 0 && piece[digits - 1] >= '0' && piece[digits - 1] <= '9') --digits;
    const auto number = parse_u64(piece.substr(digits));
    key.suffix.emplace_back(std::string(piece.substr(0, digits)), number.value_or(0));
  }
  return key;
}

}  // namespace

void collect_files(const fs::path& folder, const std::function<bool(const fs::path&)>& wanted,
                   std::vector<fs::path>& found) {
  WalkTrail trail;
  if (trail.enter(folder)) collect_below(folder, wanted, found, trail);
}

bool is_kotlin_or_manifest(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "AndroidManifest.xml") return true;
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "kt";
}

bool is_launcher_webp(const fs::path& path) {
  const std::string name = path.filename().string();
  return name == "ic_launcher.webp" || name == "ic_launcher_round.webp";
}

std::string entry_file_name(const fs::directory_entry& entry) {
  return path_text(entry.path().filename());
}

std::optional<fs::path> newest_version_dir(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<VersionKey, std::string>> best;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = entry_file_name(*it);
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    if (!is_folder(it->path())) continue;
    VersionKey key = version_key(name);
    if (!best || key >= best->first) best.emplace(std::move(key), name);  // later wins ties
  }
  if (!best) return std::nullopt;
  return folder / best->second;
}

Result<std::string> read_text(const fs::path& path) {
  auto bytes = read_file_or_error(path);
  if (bytes && !is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Status copy_dir_all(const fs::path& source, const fs::path& target) {
  WalkTrail trail;
  // A source that is no folder fails in the listing, with the system's reason.
  (void)trail.enter(source);
  return copy_below(source, target, trail);
}

}  // namespace mq
