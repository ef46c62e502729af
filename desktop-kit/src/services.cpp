/*
 * Resolves the application record and the data folder that the kit's services use, with a scoped
 * override of the record.
 */
#include "desktop-kit/src/services.h"

#include <atomic>

#include "platform/known_folders.h"

namespace kit {

namespace {
std::atomic<const KitApp*> override_app{nullptr};
std::atomic<bool> override_set{false};
}  // namespace

const KitApp* service_app() {
  // The flag is separate from the pointer because a null override is a valid answer, not a missing
  // one.
  if (override_set.load(std::memory_order_acquire)) return override_app.load(std::memory_order_acquire);
  return kit_app();
}

ScopedServiceApp::ScopedServiceApp(const KitApp* app)
    : previous_(override_app.load()), previous_set_(override_set.load()) {
  override_app.store(app);
  override_set.store(true);
}

ScopedServiceApp::~ScopedServiceApp() {
  override_app.store(previous_);
  override_set.store(previous_set_);
}

std::optional<std::filesystem::path> ortavela_dir() {
  auto data = platform::data_dir();
  if (!data) return std::nullopt;
  return *data / "ortavela";
}

}  // namespace kit
