// Saving a store key into the open project: the file side keeps the key and
// writes the .env lines; the handle reports into the card's status, makes every
// view read its files again and starts the connection test of the saved key.
#include <filesystem>

#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/key_folder.h"
#include "src/workspace/ws/ws.h"

namespace mq {

namespace {

// After the key's files were written (or not): the card's status, and on success
// a refresh and the connection test of the saved key.
void report_key_save(const Ws& ws, const ui::Signal<JobStatus>& status, const Result<std::filesystem::path>& kept,
                     void (Ws::*start_test)() const) {
  if (!kept.ok()) {
    status.set(JobStatus::failed(kept.error()));
    return;
  }
  status.set(JobStatus::finished(key_saved_text(*kept)));
  raise_refresh(ws.refresh);
  (ws.*start_test)();
}

}  // namespace

void Ws::save_asc_key(ui::Signal<JobStatus> status, const AscKey& key) const {
  const std::filesystem::path keys = resolve_keys_dir(settings.peek());
  report_key_save(*this, status, save_asc_key_files(project_dir(), keys, key), &Ws::start_app_store_check);
}

void Ws::save_play_key(ui::Signal<JobStatus> status, const ServiceAccountKey& key) const {
  const std::filesystem::path keys = resolve_keys_dir(settings.peek());
  report_key_save(*this, status, save_play_key_files(project_dir(), keys, key), &Ws::start_play_check);
}

}  // namespace mq
