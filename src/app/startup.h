// Start-up timing: the figure the start-up benchmark reads.
#pragma once

#include <optional>

namespace mq {

// Milliseconds since this process started (from the kernel's record of its start,
// at clock-tick resolution); nothing when that cannot be read.
std::optional<double> milliseconds_since_process_start();

}  // namespace mq
