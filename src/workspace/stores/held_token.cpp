/*
 * Judges a held token's age on two clocks, both read in hold() when the text is stored.
 */
#include "src/workspace/stores/held_token.h"

#include <utility>

#include "src/core/civil_time.h"
#include "ui/runtime.h"

namespace mq {

ui::TimePoint ui_clock_now() {
  ui::Runtime* runtime = ui::Runtime::current();
  return runtime ? runtime->executor().now() : ui::Clock::now();
}

bool HeldToken::younger_than(std::chrono::seconds age) const {
  if (text_.empty()) return false;
  if (ui_clock_now() - ui_made_ >= age) return false;
  const std::int64_t wall_age = now_unix() - wall_made_;
  // A wall clock set back makes the age negative, which counts as old. With an age of 600 s, 599
  // passes and 600 fails.
  return wall_age >= 0 && wall_age < age.count();
}

void HeldToken::hold(std::string text) {
  text_ = std::move(text);
  ui_made_ = ui_clock_now();
  wall_made_ = now_unix();
}

}  // namespace mq
