#include "src/workspace/stores/store_endpoints.h"

#include <mutex>
#include <utility>

#include "src/core/environment.h"

namespace mq {
namespace {

std::mutex& endpoints_mutex() {
  static std::mutex m;
  return m;
}

// The published addresses, each replaced by its environment variable when set and
// not empty, so that a test of the whole program points it at a server on this
// machine.
StoreEndpoints endpoints_from_environment() {
  StoreEndpoints endpoints;
  const auto take = [](const char* name, std::string& field) {
    if (auto value = env_text(name); value && !value->empty()) field = std::move(*value);
  };
  take("MARQUELIND_APP_STORE_CONNECT_URL", endpoints.app_store_connect);
  take("MARQUELIND_PLAY_API_URL", endpoints.play_api);
  take("MARQUELIND_PLAY_UPLOAD_URL", endpoints.play_upload);
  take("MARQUELIND_GOOGLE_TOKEN_URL", endpoints.google_token);
  return endpoints;
}

StoreEndpoints& current_endpoints() {
  static StoreEndpoints endpoints = endpoints_from_environment();
  return endpoints;
}

}  // namespace

StoreEndpoints store_endpoints() {
  std::lock_guard lock(endpoints_mutex());
  return current_endpoints();
}

ScopedStoreEndpoints::ScopedStoreEndpoints(StoreEndpoints endpoints) {
  std::lock_guard lock(endpoints_mutex());
  previous_ = std::exchange(current_endpoints(), std::move(endpoints));
}

ScopedStoreEndpoints::~ScopedStoreEndpoints() {
  std::lock_guard lock(endpoints_mutex());
  current_endpoints() = std::move(previous_);
}

}  // namespace mq
