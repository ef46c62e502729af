// What the kit's services (telemetry, update check, notices) share: the record
// they work for, the maker's web server, and the local folder of the kit's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop-kit/src/app.h"

namespace kit {

// The maker's web server: manifests, notices, application pages and the ping.
inline constexpr std::string_view kMakerSite = "https://ortavela.com";

// The system and processor the kit reports and picks downloads for.
inline constexpr std::string_view kKitOs = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kKitArch = "aarch64";
#else
inline constexpr std::string_view kKitArch = "x86_64";
#endif

// The record the services work for: the process-wide one, or the one a test put
// in place with ScopedServiceApp (null: the kit is not initialised).
const KitApp* service_app();

// Replaces the services' record while alive; null stands for "not initialised".
class ScopedServiceApp {
 public:
  explicit ScopedServiceApp(const KitApp* app);
  ~ScopedServiceApp();
  ScopedServiceApp(const ScopedServiceApp&) = delete;
  ScopedServiceApp& operator=(const ScopedServiceApp&) = delete;

 private:
  const KitApp* previous_;
  bool previous_set_;
};

// The local application-data folder's "ortavela", or nothing when that folder
// cannot be obtained.
std::optional<std::filesystem::path> ortavela_dir();

}  // namespace kit
