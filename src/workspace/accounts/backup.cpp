#include "src/workspace/accounts/backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/process.h"
#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/core/unique_fd.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The item as tar should see it: absolute, without "." parts or a trailing "/",
// so that its parent folder and its own name are both known.
fs::path tar_item(const fs::path& item) {
  std::error_code ec;
  fs::path p = fs::absolute(item, ec);
  if (ec) p = item;
  p = p.lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// A temporary file beside the archive that openssl writes; renamed over the
// archive only when the backup worked, removed otherwise.
struct PartFile {
  fs::path path;
  ~PartFile() {
    if (!path.empty()) {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
};

// Runs openssl to its end with `stdin_fd` as its standard input and the password in
// its environment only.
Result<platform::ProcessOutput> run_openssl(const std::vector<std::string>& arguments,
                                            int stdin_fd, std::string_view password) {
  platform::ProcessSpec spec{arguments};
  spec.stdin_fd = stdin_fd;
  spec.env[std::string(kBackupPasswordVariable)] = std::string(password);
  auto run = platform::run_process(spec);
  std::string& copy = *spec.env[std::string(kBackupPasswordVariable)];
  std::fill(copy.begin(), copy.end(), '\0');
  return run;
}

}  // namespace

std::string default_backup_file_name() {
  return "marquelind-keys-" + now_utc_text().substr(0, 10) + ".enc";
}

Status check_backup_password(std::string_view password) {
  if (scalar_count(password) < 8) return make_error("Use a backup password of at least 8 characters.");
  return Status();
}

Status write_encrypted_backup(const std::vector<fs::path>& items, const fs::path& output,
                              std::string_view password) {
  MQ_TRY(check_backup_password(password));

  // Symlinks are followed: a keys folder (or a key in it) that is a link to the real
  // files must be stored with their content, or the archive would hold only the link.
  std::vector<std::string> tar_args = {"tar", "--dereference", "-czf", "-"};
  bool any = false;
  for (const auto& item : items) {
    std::error_code ec;
    if (!fs::exists(fs::status(item, ec)) || ec) continue;
    const fs::path p = tar_item(item);
    const fs::path parent = p.has_parent_path() && p != p.root_path() ? p.parent_path() : "/";
    std::string name = p.filename().string();
    // A name that starts with "-" would be read as an option.
    if (starts_with(name, "-")) name = "./" + name;
    tar_args.insert(tar_args.end(), {"-C", parent.string(), name});
    any = true;
  }
  if (!any) return make_error("Nothing to back up yet.");

  // openssl writes a private temporary file beside the archive; only a complete
  // archive is renamed into place.
  const fs::path target = output.has_parent_path() ? output : fs::path(".") / output;
  std::string part_template =
      (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
  const int part_fd = ::mkstemp(part_template.data());
  if (part_fd < 0) {
    return make_error(fmt::format("Cannot write {}: {}", path_text(output), os_error_text(errno)));
  }
  ::close(part_fd);
  PartFile part{fs::path(part_template)};

  platform::ProcessSpec tar_spec{tar_args};
  tar_spec.capture_output = true;
  tar_spec.discard_stderr = true;
  MQ_ASSIGN_OR_RETURN(auto tar, platform::spawn_process(tar_spec));
  UniqueFd tar_out(tar.out_fd);

  auto openssl =
      run_openssl({"openssl", "enc", "-aes-256-cbc", "-pbkdf2", "-salt", "-pass",
                   "env:" + std::string(kBackupPasswordVariable), "-out", part.path.string()},
                  tar_out.get(), password);
  // Without our read end, tar sees a broken pipe if openssl stopped reading.
  tar_out.reset();
  const platform::ExitStatus tar_status = platform::wait_process(tar.pid);
  if (!openssl.ok()) return make_error(openssl.error());

  if (!openssl->status.success() || !tar_status.success()) {
    return make_error(fmt::format("Backup failed: {}", trim(utf8_lossy(openssl->err))));
  }

  {
    const UniqueFd synced(::open(part.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!synced || ::fsync(synced.get()) != 0) {
      return make_error(
          fmt::format("Cannot write {}: {}", path_text(output), os_error_text(errno)));
    }
  }
  std::error_code ec;
  fs::permissions(part.path, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  fs::rename(part.path, output, ec);
  if (ec) return make_error(fmt::format("Cannot write {}: {}", path_text(output), os_error_text(ec)));
  part.path.clear();
  return {};
}

void record_backup(Settings& settings, const fs::path& output) {
  settings.last_backup_at = now_utc_text();
  settings.last_backup_path = path_text(output);
}

}  // namespace mq
