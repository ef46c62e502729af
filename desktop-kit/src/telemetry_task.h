// The telemetry task of a mounted Banners and the send cycle it runs.
#pragma once

#include "ui/signal.h"
#include "ui/task.h"

namespace kit {

// One send cycle: at most 10 batches, each removed from the queue only after a
// 2xx reply.
ui::Task<void> telemetry_send_cycle();

// The telemetry task of a mounted Banners: probes the login shell once per
// process, records app_started once per process, raises `consent_banner` when the
// user has not answered yet, then sends after 10 s and every 300 s after that.
ui::Task<void> telemetry_task(bool telemetry_on, ui::Signal<bool> consent_banner);

// Forgets the login shell's values and the app_started flag (tests only).
void reset_telemetry_process_state();

}  // namespace kit
