/*
 * Drains the telemetry queue in the background. A task asks the login shell for the opt-out
 * variables, records the first start, raises the consent question if needed and then loops over
 * send cycles. The probe comes first because the opt-out check for the banner may depend on its
 * values. A cycle ends at the first empty queue or failed request, and the unsent batch stays
 * queued for a later cycle.
 */
#include "desktop-kit/src/telemetry_task.h"

#include <atomic>
#include <chrono>

#include "desktop-kit/src/event_queue.h"
#include "desktop-kit/src/http.h"
#include "desktop-kit/src/login_shell_env.h"
#include "desktop-kit/src/opt_outs.h"
#include "desktop-kit/src/services.h"
#include "desktop-kit/src/telemetry_dates.h"
#include "desktop-kit/src/telemetry_ping.h"
#include "desktop-kit/src/telemetry_state.h"
#include "ui/async.h"

namespace kit {

namespace {

std::atomic<bool> app_started_once{false};
// One batch travels at a time; only touched on the UI thread.
bool send_busy = false;

// Holds the send slot until the frame ends, also when the task is dropped.
struct SendSlot {
  ~SendSlot() { send_busy = false; }
};

// No suspension lies between seeing the flag clear and setting it, so two waiters on the UI thread
// cannot both take the slot.
ui::Task<void> wait_for_send_slot() {
  while (send_busy) co_await ui::sleep(std::chrono::milliseconds(100));
  send_busy = true;
}

}  // namespace

ui::Task<void> telemetry_send_cycle() {
  auto dir = telemetry_dir();
  if (!dir || !telemetry_enabled()) co_return;
  const std::uint64_t sent_at = now_seconds();
  for (int round = 0; round < 10; ++round) {
    co_await wait_for_send_slot();
    // Built only after the wait has set the flag: a task dropped while still waiting has no guard
    // and so cannot free a slot that another cycle holds.
    SendSlot slot;
    const KitApp* app = service_app();
    if (!app) co_return;
    auto batch = take_event_batch(*dir);
    if (!batch) co_return;
    auto url = ping_url(ping_endpoint(), ping_payload(*batch, app->id, sent_at));
    auto request = kit_get_with(app, std::move(url), "telemetry", std::chrono::seconds(2));
    auto reply = co_await std::move(request);
    if (!reply) co_return;
    drop_sent_events(*dir, batch->lines.size());
  }
}

ui::Task<void> telemetry_task(bool telemetry_on, ui::Signal<bool> consent_banner) {
  if (!telemetry_on) co_return;
  if (!login_env_values_set()) {
    auto probe = [names = opt_out_env_names()] { return login_shell_env(names); };
    auto values = co_await ui::run_blocking(std::move(probe));
    set_login_env_values(std::move(values));
  }
  // exchange returns the previous value, so a second mounted stack finds true and records nothing.
  if (!app_started_once.exchange(true)) record_event(AppStarted{});
  // The banner's signal may belong to a scope that ended during the probe.
  if (!telemetry_consent() && !telemetry_opted_out()) consent_banner.try_set(true);
  co_await ui::sleep(std::chrono::seconds(10));
  for (;;) {
    auto cycle = telemetry_send_cycle();
    co_await std::move(cycle);
    co_await ui::sleep(std::chrono::seconds(300));
  }
}

void reset_telemetry_process_state() {
  forget_login_env_values();
  app_started_once = false;
  send_busy = false;
}

}  // namespace kit
