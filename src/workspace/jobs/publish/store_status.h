// The store status refresh: what both stores hold for the project's app right
// now, as the rows of the store status card. It only reads: the Play edit it
// opens to read the tracks is deleted again, never committed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/project/project_state.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// One line of the store status card.
struct StoreStatusRow {
  std::string store;  // "App Store" or "Google Play"
  std::string text;
  friend bool operator==(const StoreStatusRow&, const StoreStatusRow&) = default;
};

struct StoreStatusInputs {
  std::filesystem::path project_folder;
  std::string ios_bundle_id;      // as stored; trimmed here
  std::string android_bundle_id;  // as stored; trimmed here
  PlatformType platform_type = PlatformType::IosAndroid;
};

// The card's new rows (App Store first) and its final status: finished
// "Updated HH:MM" (UTC), else failed with one line per store that failed.
struct StoreStatusResult {
  std::vector<StoreStatusRow> rows;
  JobStatus status;
};

ui::Task<StoreStatusResult> refresh_store_status(StoreStatusInputs inputs);

// (version text, state text) of each element of the versions reply's "data":
// "?" for what is missing, the state spaced and lower-cased.
std::vector<std::pair<std::string, std::string>> app_store_version_texts(const StoreJson& elements);

// "{version} — {state}" rows of the App Store.
std::vector<StoreStatusRow> app_store_status_rows(std::vector<std::pair<std::string, std::string>> pairs);

// Each value as text: a string its characters, anything else its compact JSON.
std::vector<std::string> json_string_list(const StoreJson& values);

// (track text, release text) of every release on every track of a tracks reply.
std::vector<std::pair<std::string, std::string>> play_release_texts(const StoreJson& reply);

// "{track}: {release}" rows of Google Play.
std::vector<StoreStatusRow> play_status_rows(std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace mq
