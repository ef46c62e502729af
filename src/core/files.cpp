/*
 * Reads whole files up to a size cap, replaces files through a temporary file and a rename, and
 * compares paths as lists of components. The simpler readers build on read_file_or_error and drop
 * its reason for a failure. Both atomic writers go through write_replacing, which clears stale
 * temporary files, then fills its own and renames it over the target. Writes into a project pass
 * check_inside_project before any of that starts.
 */
#include "src/core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "src/core/civil_time.h"
#include "src/core/text.h"
#include "src/core/unique_fd.h"

namespace mq {

std::string size_text(std::uintmax_t bytes) {
  constexpr std::uintmax_t kKib = 1024;
  // A unit is used only when it divides the size exactly, so no rounding hides a byte: 1572864
  // gives "1536 KiB", not "1.5 MiB", and 1500 gives "1500 bytes".
  if (bytes >= kKib * kKib && bytes % (kKib * kKib) == 0) {
    return fmt::format("{} MiB", bytes / (kKib * kKib));
  }
  if (bytes >= kKib && bytes % kKib == 0) return fmt::format("{} KiB", bytes / kKib);
  return fmt::format("{} bytes", bytes);
}

Result<std::string> read_file_or_error(const fs::path& path, std::uintmax_t cap) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  const UniqueFd closer(fd);
  struct stat st {};
  // Asking the open descriptor rather than the path means the file checked here is the one read
  // below, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return make_error(os_error_text(errno));
  // Opening a directory for reading succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return make_error("not a regular file");
  auto too_large = [&] {
    return make_error(fmt::format("{} is larger than {}", path_text(path), size_text(cap)));
  };
  // Refuses a large file before reading any of it; a size equal to the cap is still accepted.
  if (static_cast<std::uintmax_t>(st.st_size) > cap) return too_large();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(errno));
    if (n == 0) break;
    // The size seen by fstat may be stale (a growing file) or zero (/proc).
    if (bytes.size() + static_cast<std::size_t>(n) > cap) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::optional<std::string> read_file_bytes(const fs::path& path, std::uintmax_t cap) {
  auto bytes = read_file_or_error(path, cap);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  // The default cap applies, so a text file over 16 MiB counts as unreadable here.
  auto bytes = read_file_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::string read_text_or_empty(const fs::path& path) {
  return read_utf8_file(path).value_or(std::string());
}

std::string os_error_text(int errnum) { return std::strerror(errnum); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

namespace {

constexpr std::string_view kTempMarker = ".tmp-";

// The pid in a temporary file name of write_file_atomic, ".<name>.tmp-<pid>-<n>".
std::optional<pid_t> temp_file_pid(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  // The last marker counts, since the target's own name may contain one. In ".notes.tmp-42-7" it
  // is found at 6, the tail is "42-7" and the pid 42. A position below 2 would leave no name
  // between the dot and the marker.
  const auto marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  const std::string_view tail = name.substr(marker + kTempMarker.size());
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return std::nullopt;
  auto all_digits = [](std::string_view t) {
    return t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid_text = tail.substr(0, dash);
  // Nine digits at most keep the number within a 32-bit pid_t, and std::stol from throwing on
  // overflow.
  if (!all_digits(pid_text) || !all_digits(tail.substr(dash + 1)) || pid_text.size() > 9) {
    return std::nullopt;
  }
  const long pid = std::stol(std::string(pid_text));
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Removes the temporary files a killed writer left in `folder`: those whose process
// no longer runs. A live process (ESRCH is the only proof it is gone) keeps its own.
void remove_stale_temp_files(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be listed ends the loop at once: cleaning up is a best effort and does
  // not stop the write.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto pid = temp_file_pid(it->path().filename().native());
    // Another thread of this process may be in the middle of writing its own temporary file.
    if (!pid || *pid == ::getpid()) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so a link to a regular file needs the second test to be left
    // alone.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means it runs
    // under another user, so its file stays.
    if (::kill(*pid, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}

// BeforeRename waits for the data to reach the disk before the new name appears; Started only
// begins the writing where the platform can.
enum class Flush { BeforeRename, Started };

Status write_replacing(const fs::path& target_in, std::string_view bytes, std::optional<fs::perms> mode,
                       Flush flush) {
  // Together with the pid this gives each write its own temporary name, also when threads write to
  // the same target at once.
  static std::atomic<unsigned> counter{0};
  // A symbolic link is written through, as a plain write would, so a file kept
  // elsewhere (a dotfiles folder) stays linked; a dangling link is replaced.
  fs::path target = target_in;
  std::error_code link_ec;
  if (fs::is_symlink(fs::symlink_status(target_in, link_ec))) {
    fs::path real = fs::canonical(target_in, link_ec);
    if (!link_ec) target = std::move(real);
  }
  // The temporary file must share the target's folder, because rename cannot cross file systems. A
  // bare file name has no parent, so "." stands in.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_stale_temp_files(folder);
  const fs::path temp = folder / fmt::format(".{}{}{}-{}", path_text(target.filename()),
                                             kTempMarker, getpid(), counter++);

  mode_t bits = 0644;
  struct stat st {};
  if (mode) {
    bits = static_cast<mode_t>(*mode);
  } else if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type bits.
    bits = st.st_mode & 07777;
  }

  // O_EXCL makes the open fail if the name is already there, so an existing file or link is never
  // written into.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  if (fd < 0) return make_error(os_error_text(errno));
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  };
  // The umask clears bits at creation: 0664 under a umask of 022 becomes 0644. This sets the exact
  // bits asked for.
  if (::fchmod(fd, bits) != 0) return fail(errno);
  std::size_t done = 0;
  // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Renaming before the data is on disk could leave the target's name on an empty or partial file
  // after a power loss.
  if (flush == Flush::BeforeRename && ::fsync(fd) != 0) return fail(errno);
#if defined(SYNC_FILE_RANGE_WRITE)
  // Unsynced files go to disk in the background from now on, so the caller's one
  // flush at the end of its run finds little left to wait for.
  if (flush == Flush::Started) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  // close can report a late write error, so the target is not replaced until it succeeds. The fail
  // helper is not used from here on, as it would close the descriptor a second time.
  if (::close(fd) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  return {};
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes, std::optional<fs::perms> mode) {
  return write_replacing(target, bytes, mode, Flush::BeforeRename);
}

Status write_file_atomic_unsynced(const fs::path& target, std::string_view bytes) {
  return write_replacing(target, bytes, std::nullopt, Flush::Started);
}

Status check_inside_project(const fs::path& project_dir, const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(project_dir, ec);
  if (ec) return make_error(fmt::format("{}: {}", path_text(project_dir), os_error_text(ec)));
  // Links are resolved for the part of the path that exists; the rest, still to be
  // created, is taken as written (with "." and ".." folded).
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return make_error(fmt::format("{}: {}", path_text(path), os_error_text(ec)));
  // The project folder itself is refused as well as paths outside it. Comparing by component keeps
  // /work/app2 from passing as inside /work/app, and /work/app/../x has already been folded to
  // /work/x.
  if (path_starts_with(target, root) && !path_equal(target, root)) return {};
  return make_error(fmt::format("{} leads outside the project folder ({}); nothing was written",
                                path_text(path), path_text(target)));
}

Status write_file_in_project(const fs::path& project_dir, const fs::path& target,
                             std::string_view bytes, std::optional<fs::perms> mode) {
  if (Status inside = check_inside_project(project_dir, target); !inside) return inside;
  return write_file_atomic(target, bytes, mode);
}

void keep_unreadable_aside(const fs::path& path, std::string_view warning_prefix) {
  std::error_code ec;
  // The link itself is looked at, so a dangling link counts as existing and is moved aside too.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  const std::string base = path_text(path.filename()) + ".unreadable-" +
                           compact_utc_stamp(now_unix());
  fs::path aside = path.parent_path() / base;
  // rename would silently replace an earlier copy made in the same second, so a free name is
  // sought first: base, then base-1, base-2.
  for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
    aside = path.parent_path() / fmt::format("{}-{}", base, n);
  }
  // On failure the file stays where it was and the caller learns of it only through the warning.
  fs::rename(path, aside, ec);
  if (ec) {
    std::cerr << warning_prefix
              << fmt::format("{} could not be read, and keeping a copy as {} failed: {}\n",
                             path_text(path), path_text(aside), os_error_text(ec));
  } else {
    std::cerr << warning_prefix
              << fmt::format("{} could not be read; it was kept as {}\n", path_text(path),
                             path_text(aside));
  }
}

bool file_unreadable(const fs::path& path, bool (*parses)(std::string_view text)) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto text = read_utf8_file(path);
  // A file without read permission or over the text cap also counts as unreadable, not just one
  // with bad content.
  return !text || !parses(*text);
}

namespace {

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  bool first = true;
  for (const auto& part : p) {
    std::string s = part.string();
    // Iterating "a//b/./c/" ends in an empty part for the trailing separator; the result is a, b,
    // c. A leading "." is kept, so "./a" and "a" differ.
    if (s.empty() || (s == "." && !first)) {
      first = false;
      continue;
    }
    out.push_back(std::move(s));
    first = false;
  }
  return out;
}

}  // namespace

bool path_equal(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  const auto p = components(path);
  const auto q = components(prefix);
  // Keeps the index below within p. A prefix with no components matches every path.
  if (q.size() > p.size()) return false;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

bool is_safe_path_component(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    // Explicit ASCII ranges do not depend on the locale; separators and bytes of non-ASCII
    // characters are refused.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::string last_component_text(const fs::path& path) {
  fs::path last;
  for (const auto& part : path) {
    // For "a/b/./" the trailing "." and empty part are passed over, which leaves "b".
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name()) {
    return {};
  }
  return path_text(last);
}

std::chrono::system_clock::time_point to_system_time(fs::file_time_type t) {
  // The file clock may have another epoch and a finer tick than the system clock, so the time is
  // converted first and then cast to the system clock's duration.
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(t));
}

}  // namespace mq
