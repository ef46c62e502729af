#include "desktop-kit/src/app.h"

namespace kit {

bool KitCell::set(KitApp app) {
  auto* fresh = new KitApp(std::move(app));
  const KitApp* expected = nullptr;
  if (app_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

namespace {
// Never destroyed: kit services may read it until the process ends.
KitCell& kit_cell() {
  static KitCell* cell = new KitCell();
  return *cell;
}
}  // namespace

void init_kit(KitApp app) { kit_cell().set(std::move(app)); }

const KitApp* kit_app() { return kit_cell().get(); }

}  // namespace kit
