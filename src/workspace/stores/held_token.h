// A bearer token a job holds, with the time it was made on two clocks: the UI
// layer's (the one a job's waits run on, virtual in tests) and the wall clock
// (the one a store judges a token's expiry by). A token counts as old once
// either clock says so, so neither a long wait nor a slow line lets one expire
// in a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ui/executor.h"

namespace mq {

class HeldToken {
 public:
  // Whether a token is held and is younger than `age` on both clocks.
  bool younger_than(std::chrono::seconds age) const;
  // The token held (empty when none).
  const std::string& text() const { return text_; }
  // Holds `text`, made now.
  void hold(std::string text);

 private:
  std::string text_;
  ui::TimePoint ui_made_{};
  std::int64_t wall_made_ = 0;
};

// The UI layer's clock: the running runtime's executor, else the steady clock.
ui::TimePoint ui_clock_now();

}  // namespace mq
