// The blocking pool: threads for file scans, image work and external programs, so
// that the UI thread never waits on them. It grows when every thread is busy (a
// build may hold one for minutes) and idle threads end after a while.
#pragma once

#include <functional>

namespace ui {

// Runs `job` on a pool thread. The job must own what it uses (copies, not
// references into UI state). Threads are detached: the process may end while a
// job still runs.
void run_on_blocking_pool(std::function<void()> job);

}  // namespace ui
