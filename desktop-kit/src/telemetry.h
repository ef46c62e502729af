// The kit's anonymous usage telemetry: the state file and the queue of event
// lines in the local folder ortavela/telemetry/<data_name>, the opt-out
// variables, consent, recording events, and the task that sends the queue to the
// maker's ping endpoint in batches.
//
// Nothing here reports an error: a file that cannot be read gives the defaults,
// and a failed write or request leaves things as they were.
#pragma once

#include "desktop-kit/src/event_queue.h"
#include "desktop-kit/src/login_shell_env.h"
#include "desktop-kit/src/opt_outs.h"
#include "desktop-kit/src/random_ids.h"
#include "desktop-kit/src/telemetry_dates.h"
#include "desktop-kit/src/telemetry_events.h"
#include "desktop-kit/src/telemetry_ping.h"
#include "desktop-kit/src/telemetry_state.h"
#include "desktop-kit/src/telemetry_task.h"
