/*
 * Carries an offered update from download to hand-over. install_update_task_with starts
 * run_installer, which puts the blocking installer on a pool thread; the two sides meet only in
 * InstallShared, whose mutex guards the stage and the outcome, and the UI task polls it.
 * install_update_for does the work in a fixed order: fetch, compare digest, compare signer, write
 * the record, start the script. An empty result means that the script is already waiting for this
 * process, so the caller must then end it.
 */
#include "desktop-kit/src/update_install.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop-kit/src/random_ids.h"
#include "desktop-kit/src/services.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "ui/async.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// Paces both the size reports during the download and the UI task's polling.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

void remove_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The file may not exist yet when the first progress report is due; that counts as 0 bytes.
std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Set when curl's standard error reaches its end, which is when curl ends.
struct EndSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  void set() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    cv.notify_all();
  }
  // Waits up to `limit`; true once the end was signalled.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wake-ups and an end signalled before the wait began.
    return cv.wait_for(lock, limit, [this] { return ended; });
  }
};

// Reads a pipe to its end on a thread of its own.
class PipeReader {
 public:
  // A negative descriptor starts no thread, and take() then returns an empty text. The thread
  // starts in the body, when all members are initialised.
  explicit PipeReader(int fd, EndSignal* end = nullptr) : fd_(fd), end_(end) {
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~PipeReader() {
    // Blocks until the pipe ends; destroying a joinable std::thread would terminate the program.
    if (thread_.joinable()) thread_.join();
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  std::string take() {
    // Joining first makes the text complete and free of concurrent writes. The text is moved out,
    // so call this once.
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }

 private:
  void run() {
    char buf[4096];
    for (;;) {
      auto n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text_.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd_);
    // Signalled last, when the text is complete and the descriptor closed.
    if (end_) end_->set();
  }
  int fd_;
  EndSignal* end_;
  std::string text_;
  std::thread thread_;
};

struct CurlRun {
  int exit_code = 0;
  std::string err;
};

// Runs curl, reporting the size of the partly written file every 200 ms.
mq::Result<CurlRun> run_curl(const platform::ProcessSpec& spec, const fs::path& file, const InstallProgress& progress) {
  auto child = platform::spawn_process(spec);
  if (!child) return mq::make_error("couldn't start curl: " + child.error());
  // Declared before the readers so that it is destroyed after them: the thread of `err` still uses
  // it until its destructor has joined. Both pipes are read at the same time, as curl could
  // otherwise block on a full one.
  EndSignal end;
  PipeReader out(child->out_fd);
  PipeReader err(child->err_fd, &end);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while curl runs, so the loop goes on to report progress.
    pid_t done = ::waitpid(child->pid, &status, WNOHANG);
    if (done < 0) {
      if (errno == EINTR) continue;
      return mq::make_error(mq::os_error_text(errno));
    }
    if (done == child->pid) {
      CurlRun run;
      // Death by a signal follows the shell's convention, for example 128 + 9 = 137, so the caller
      // sees it as a failure too.
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      out.take();
      run.err = err.take();
      return run;
    }
    progress({InstallStage::Kind::Downloading, size_or_zero(file)});
    // Serves as the pause between reports, but is cut short when curl ends, so a finished download
    // needn't wait out the 200 ms.
    if (end.wait_for(kProgressInterval)) {
      // the pipe closed: curl has ended or is about to; wait for it
      while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      CurlRun run;
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      out.take();
      run.err = err.take();
      return run;
    }
  }
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) { return mq::ascii_lower(a) == mq::ascii_lower(b); }

}  // namespace

// Paths arrive as environment variables, so they need no quoting inside the script text. Errors
// don't stop the script: a setup that can't start leaves $p null and is recorded. The order
// matters: wait up to 60 s for the program to end, run the setup, append any failure to the
// record, delete the download, and start the program last, so that it finds the record finished.
std::string installer_script() {
  return "\n"
         "$ErrorActionPreference = 'SilentlyContinue'\n"
         "Wait-Process -Id $env:KIT_PID -Timeout 60\n"
         "$p = Start-Process -FilePath $env:KIT_SETUP -Wait -PassThru -ArgumentList @('/VERYSILENT', "
         "'/SUPPRESSMSGBOXES', '/NORESTART', '/SP-', $env:KIT_SCOPE)\n"
         "if ($null -eq $p) {\n"
         "  Add-Content -LiteralPath $env:KIT_RECORD -Value 'Windows didn''t let the setup start (an antivirus may "
         "have blocked it)'\n"
         "} elseif ($p.ExitCode -ne 0) {\n"
         "  Add-Content -LiteralPath $env:KIT_RECORD -Value \"the setup stopped with code $($p.ExitCode)\"\n"
         "}\n"
         "Remove-Item -LiteralPath $env:KIT_DIR -Recurse -Force\n"
         "Start-Process -FilePath $env:KIT_APP\n";
}

std::optional<std::string> authenticode_signer(const fs::path& file) {
  platform::ProcessSpec spec;
  spec.argv = {"powershell", "-NoProfile", "-NonInteractive", "-Command",
               "$s = Get-AuthenticodeSignature -LiteralPath $env:KIT_FILE; if ($s.Status -eq 'Valid') { "
               "$s.SignerCertificate.Subject }"};
  spec.env["KIT_FILE"] = file.string();
  auto run = platform::run_process(spec);
  // A PowerShell that can't be run gives the same answer as a file without a valid signature:
  // nothing.
  if (!run) return std::nullopt;
  auto subject = std::string(mq::trim(mq::utf8_lossy(run->out)));
  if (subject.empty()) return std::nullopt;
  return subject;
}

std::string install_scope(const fs::path& program) {
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    auto folder = mq::env_text(name);
    if (!folder) continue;
    return mq::path_starts_with(program, *folder) ? "/ALLUSERS" : "/CURRENTUSER";
  }
  return "/CURRENTUSER";
}

// "curl: (6) Could not resolve host: h" becomes "the download failed ((6) Could not resolve host:
// h)". Blank output gives the sentence without brackets.
std::string download_error(std::string_view curl_stderr) {
  std::string_view text = mq::trim(curl_stderr);
  while (mq::starts_with(text, "curl: ")) text.remove_prefix(6);
  if (text.empty()) return "the download failed";
  return "the download failed (" + std::string(text) + ")";
}

mq::Result<std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return mq::make_error(mq::os_error_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return mq::make_error("no SHA-256");
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually falls short and sets the fail bit, yet its bytes count. A file of
    // 150000 bytes comes as 65536, 65536 and 18928.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount()));
  }
  // The end of the file sets only the eof and fail bits; the bad bit is what marks a real read
  // error.
  if (in.bad()) return mq::make_error(mq::os_error_text(errno));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<std::string> install_update_for(const UpdateOffer& offer, const InstallProgress& progress,
                                              const std::optional<fs::path>& program_path) {
  auto target = self_update_target_for(offer.url, program_path);
  if (!target) return "this copy can't update itself";
  const fs::path program = *target;
  const KitApp* app = service_app();
  if (!app) return "the app isn't named";
  // the version comes from the server's manifest and names a folder that is deleted
  const std::string folder_name = std::string(app->id) + "-update-" + offer.version;
  // This must come before the first remove_folder. parse_app_version ignores what follows a '-' in
  // the third part, so "1.2.3-/../x" passes as a version although it holds separators.
  if (!mq::is_safe_path_component(folder_name)) return "the offered version " + offer.version + " can't name a folder";

  const fs::path dir = platform::temp_dir() / folder_name;
  // Clears what an earlier attempt at the same version left behind, so the reported size and the
  // checked file belong to this run.
  remove_folder(dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "couldn't make " + mq::path_text(dir) + ": " + mq::os_error_text(ec);
  progress({InstallStage::Kind::Downloading, 0});

  const fs::path file = dir / download_file_name(offer.url);
  platform::ProcessSpec curl;
  // --fail turns an HTTP error into a non-zero exit code instead of a saved error page. The two
  // proto options keep redirects on https as well, and --show-error keeps the message that
  // download_error needs despite --silent.
  curl.argv = {"curl",  "--fail",    "--silent",          "--show-error", "--location", "--proto",
               "=https", "--proto-redir", "=https",        "--retry",      "2",          "--connect-timeout",
               "15",     "--user-agent", std::string(app->id) + "/" + std::string(app->version) + " (update)",
               "--output", file.string(), "--url", offer.url};
  auto failed = [&](std::string error) -> std::optional<std::string> {
    remove_folder(dir);
    return error;
  };
  auto run = run_curl(curl, file, progress);
  if (!run) return failed(run.error());
  if (run->exit_code != 0) return failed(download_error(mq::utf8_lossy(run->err)));

  progress({InstallStage::Kind::Checking, 0});
  auto digest = file_sha256(file);
  if (!digest) return failed("couldn't read the download: " + digest.error());
  // The published digest may be in upper case or have blanks around it; file_sha256 gives lower
  // case.
  if (!same_text_ignoring_case(*digest, mq::trim(offer.sha256))) {
    return failed("the download doesn't match the published digest");
  }
  // Applies only when a signer was found for the running program. The download must then have a
  // valid signature with exactly the same subject text.
  if (auto running_signer = authenticode_signer(program)) {
    auto new_signer = authenticode_signer(file);
    if (!new_signer) return failed("the new version isn't signed");
    if (*new_signer != *running_signer) return failed("the new version is signed by someone else");
  }

  progress({InstallStage::Kind::Installing, 0});
  std::optional<fs::path> record = update_record_path();
  if (record) {
    fs::create_directories(record->parent_path(), ec);
    // The version line has to be there before the script starts, since the script only appends. If
    // it can't be written, the installation goes on without a record.
    if (ec || !mq::write_file_atomic(*record, offer.version + "\n")) record.reset();
  }

  platform::ProcessSpec script;
  script.argv = {"powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                 "-WindowStyle", "Hidden", "-Command", installer_script()};
  script.env["KIT_PID"] = std::to_string(::getpid());
  script.env["KIT_SETUP"] = file.string();
  script.env["KIT_SCOPE"] = install_scope(program);
  script.env["KIT_DIR"] = dir.string();
  script.env["KIT_APP"] = program.string();
  // Without a record the script's message goes into the download folder, which the script deletes
  // afterwards.
  script.env["KIT_RECORD"] = record ? record->string() : (dir / "result").string();
  script.new_session = true;
  auto started = platform::spawn_detached(script);
  if (!started) {
    // No setup will run, and a record left here would make the next start report an unfinished
    // update.
    if (record) fs::remove(*record, ec);
    return "couldn't start the install (" + started.error() + ")";
  }
  return std::nullopt;
}

std::optional<std::string> install_update(const UpdateOffer& offer, const InstallProgress& progress) {
  return install_update_for(offer, progress, mq::running_executable());
}

namespace {
// Held by shared_ptr because the polling task and the installer's side end at different times.
// `answered` stays false when the installer threw, which tells that case from a normal return
// without an error.
struct InstallShared {
  std::mutex mutex;
  InstallStage stage;
  bool finished = false;
  bool answered = false;
  std::optional<std::string> error;
};
// The installation on the blocking pool; the UI task sees its end in `finished`.
ui::Task<void> run_installer(std::shared_ptr<InstallShared> shared, UpdateOffer offer, Installer installer) {
  auto job = [shared, offer = std::move(offer), installer = std::move(installer)] {
    return installer(offer, [shared](InstallStage stage) {
      std::lock_guard lock(shared->mutex);
      shared->stage = stage;
    });
  };
  std::optional<std::string> error;
  bool answered = false;
  try {
    auto work = ui::run_blocking(std::move(job));
    error = co_await std::move(work);
    answered = true;
  } catch (...) {
  }
  // Taken only after the last co_await, so the lock isn't held across a suspension. The outcome
  // and `finished` change under one lock, and the poller can't see one without the other.
  std::lock_guard lock(shared->mutex);
  shared->error = std::move(error);
  shared->answered = answered;
  shared->finished = true;
}

}  // namespace

ui::Task<void> install_update_task_with(UpdateOffer offer, ui::Signal<std::optional<InstallStage>> install_stage,
                                        ui::Signal<std::optional<std::string>> install_error, Installer installer,
                                        std::function<void()> on_installed) {
  auto shared = std::make_shared<InstallShared>();
  // Spawned, not awaited, so that the loop below can show the stage meanwhile.
  ui::spawn(run_installer(shared, std::move(offer), std::move(installer)));
  for (;;) {
    InstallStage stage;
    {
      // The stage is copied out and the lock released before the signal is set and the task
      // sleeps; otherwise the installer's thread would block on its next report.
      std::lock_guard lock(shared->mutex);
      if (shared->finished) break;
      stage = shared->stage;
    }
    install_stage.set(stage);
    co_await ui::sleep(kProgressInterval);
  }
  std::optional<std::string> error;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->answered) {
      error = "the installation stopped without an answer";
    } else {
      error = shared->error;
    }
  }
  // `install_stage` keeps its last value on success, as the process is expected to end here.
  if (!error) {
    on_installed();
    co_return;
  }
  // The error is set before the stage is cleared, so whoever sees the stage vanish already finds
  // the reason.
  install_error.set(std::move(error));
  install_stage.set(std::nullopt);
}

ui::Task<void> install_update_task(UpdateOffer offer, ui::Signal<std::optional<InstallStage>> install_stage,
                                   ui::Signal<std::optional<std::string>> install_error) {
  // std::_Exit ends the process at once, without destructors or atexit handlers, and so releases
  // the waiting script.
  return install_update_task_with(std::move(offer), install_stage, install_error, install_update,
                                  [] { std::_Exit(0); });
}

}  // namespace kit
