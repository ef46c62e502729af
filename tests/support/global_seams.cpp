#include "support/global_seams.h"

#include <cstdint>
#include <functional>

#include "desktop-kit/src/telemetry.h"
#include "src/core/civil_time.h"
#include "src/core/log.h"
#include "src/workspace/java/java_discovery.h"

namespace mq::test {

namespace {

// The state that has a default rather than a previous value to go back to.
void reset_to_defaults() {
  forget_java_scan();
  set_chosen_java_home("");
  // A clock made of an empty function is the system clock, and so is what a
  // ScopedClock leaves when it goes.
  { ScopedClock system_clock{std::function<std::int64_t()>{}}; }
  set_log_sink(nullptr);
  kit::reset_telemetry_process_state();
}

}  // namespace

SeamReset::SeamReset() { reset_to_defaults(); }

SeamReset::~SeamReset() { reset_to_defaults(); }

}  // namespace mq::test
