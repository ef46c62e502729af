// Installing an offered update in place: download the setup with curl, check it
// against the published digest and the running program's signer, leave the
// update record, and hand the installation to a hidden PowerShell script that
// waits for this process to end, runs the setup and starts the program again.
//
// Only a setup that left its uninstaller beside the running program qualifies
// (can_install_in_place); on Linux no copy does, and the banner offers Download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop-kit/src/update_check.h"
#include "src/core/result.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

struct InstallStage {
  enum class Kind { Downloading, Checking, Installing };
  Kind kind = Kind::Downloading;
  std::uint64_t bytes = 0;  // received so far, while downloading
  friend bool operator==(const InstallStage&, const InstallStage&) = default;
};

using InstallProgress = std::function<void(InstallStage)>;

// The script the installation is handed to; its inputs come in the KIT_ variables.
std::string installer_script();

// The subject of the certificate behind the file's valid Authenticode signature.
std::optional<std::string> authenticode_signer(const std::filesystem::path& file);

// "/ALLUSERS" for a program under a program-files folder, else "/CURRENTUSER".
std::string install_scope(const std::filesystem::path& program);

// The error sentence for a failed curl run, from its standard error.
std::string download_error(std::string_view curl_stderr);

// Lower-case hexadecimal SHA-256 of a file, streamed; the system's error text
// when it cannot be read.
mq::Result<std::string> file_sha256(const std::filesystem::path& file);

// Downloads, checks and starts the installation; blocking, never on the UI thread.
// Nothing on success (the script is running), else the error sentence.
std::optional<std::string> install_update(const UpdateOffer& offer, const InstallProgress& progress);
// The same for a given running program (nothing: this copy cannot update itself).
std::optional<std::string> install_update_for(const UpdateOffer& offer, const InstallProgress& progress,
                                              const std::optional<std::filesystem::path>& program);

// Runs install_update on the blocking pool, shows its stage every 200 ms, and
// ends the process with exit code 0 when the script is running; after a failure
// sets `install_error` and clears `install_stage`.
ui::Task<void> install_update_task(UpdateOffer offer, ui::Signal<std::optional<InstallStage>> install_stage,
                                   ui::Signal<std::optional<std::string>> install_error);

// The same with the installation and the ending given (tests).
using Installer = std::function<std::optional<std::string>(const UpdateOffer&, const InstallProgress&)>;
ui::Task<void> install_update_task_with(UpdateOffer offer, ui::Signal<std::optional<InstallStage>> install_stage,
                                        ui::Signal<std::optional<std::string>> install_error, Installer installer,
                                        std::function<void()> on_installed);

}  // namespace kit
