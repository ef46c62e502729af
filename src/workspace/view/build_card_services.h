// What the Build page's doctor and Java cards do outside the window: the doctor's
// scan and fixes, the Java scan, package-manager detection, the terminal, the
// shell profile and the name of the system the program runs on. The cards take
// them from the context when one is provided (tests fake them there), else the
// real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/project/project_state.h"
#include "src/workspace/doctor/doctor_checks.h"
#include "src/workspace/java/java_discovery.h"
#include "src/workspace/java/java_install_options.h"
#include "src/workspace/java/terminal_java_home.h"

namespace mq {

// The system the program runs on, as the install options name it.
inline constexpr std::string_view kRunningOs = "linux";

struct BuildCardServices {
  std::function<std::vector<DoctorCheck>(const std::filesystem::path&, PlatformType)> diagnose;
  std::function<Result<std::string>(const std::filesystem::path&, const DoctorFix&)> apply_fix;
  std::function<std::vector<JavaInstall>()> scan_java;
  std::function<void()> forget_java_scan;
  std::function<PackageManagers()> detect_package_managers;
  std::function<Status(const std::string&)> open_terminal;
  std::optional<ShellProfile> shell_profile;
  std::string os;
};

// The real services: diagnose_environment, apply_doctor_fix, the cached Java scan,
// detect_package_managers, open_terminal_with, the user's shell profile, "linux".
BuildCardServices default_build_card_services();

// The provided services, else the real ones (a hook: made on the first render).
const BuildCardServices& use_build_card_services();

}  // namespace mq
