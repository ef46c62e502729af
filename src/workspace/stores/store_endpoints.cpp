#include "src/workspace/stores/store_endpoints.h"

#include <mutex>
#include <utility>

namespace mq {
namespace {

std::mutex& endpoints_mutex() {
  static std::mutex m;
  return m;
}

StoreEndpoints& current_endpoints() {
  static StoreEndpoints endpoints;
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
