/*
 * Makes two passes over languages and display types. The first only chooses files and checks their
 * number, filling a map keyed by language and type index; the second reads that map and changes
 * the store. There each set goes through a fixed order: find or create, clear, upload file by
 * file, then wait for processing. A set that cannot be found or a file that cannot be uploaded
 * ends the phase at once, a failed clearing is only logged, and a processing failure is held until
 * the other languages are done.
 */
#include "src/workspace/jobs/publish/app_store_screenshots.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "src/app_store_connect/screenshots.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/stores/held_token.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Uses the error_code form so that nothing is thrown: a path whose status cannot be read counts as
// absent. A directory counts as existing too.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// The PNGs of the fallback folder whose names begin with the type's label.
std::vector<fs::path> png_files_in(const fs::path& folder, std::string_view label) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!file_exists(folder)) return found;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  // increment(ec) reports errors where ++ would throw; an error in the middle of the walk ends it
  // and keeps the files found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    // rfind with position 0 tests for a prefix. The length test must come before the suffix test,
    // where size() - 4 would wrap around for a shorter name. The suffix is case-sensitive, so a
    // name ending in ".PNG" is passed over.
    if (name.rfind(label, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    found.push_back(it->path());
  }
  // Directory order is unspecified, so sorting makes the upload order repeatable. It compares
  // text, not numbers: a name ending in "10.png" comes before the same name ending in "2.png".
  std::sort(found.begin(), found.end());
  return found;
}

// Follows the committed screenshots of one set (id → file name) until each is
// COMPLETE, one is FAILED (the failure), or the wait limit has passed (a warning:
// App Store Connect may still finish them).
ui::Task<Status> await_processing(const JobLog& log, AppStoreConnectTokens tokens, std::string language,
                                  std::string_view label, std::vector<std::pair<std::string, std::string>> pending) {
  // Set once before the loop, so the limit covers all the rounds of this set together, not each
  // round or file.
  const ui::TimePoint give_up = ui_clock_now() + kProcessingWaitLimit;
  while (true) {
    std::vector<std::pair<std::string, std::string>> still;
    for (auto& [id, name] : pending) {
      auto reading = read_screenshot_delivery(tokens, id);
      Result<ScreenshotDelivery> delivery = co_await std::move(reading);
      if (!delivery) {
        co_return make_error(fmt::format("[{}] {}: its processing could not be read: {}", language, name,
                                         delivery.error()));
      }
      if (delivery->state == "FAILED") {
        co_return make_error(fmt::format("[{}] {}: App Store Connect could not process it: {}", language, name,
                                         delivery->errors.empty() ? "no reason given" : delivery->errors));
      }
      // Any state other than FAILED and COMPLETE counts as still running. The id and name can be
      // moved out because `pending` is replaced by `still` before the next round.
      if (delivery->state != "COMPLETE") still.emplace_back(std::move(id), std::move(name));
    }
    if (still.empty()) co_return Status();
    // Gives up when the next read would fall after the limit, rather than sleeping past it. With 2
    // s and 60 s, and reads that take no time, the check at 58 s still sleeps (60 is not over 60)
    // and the one at 60 s stops (62 is).
    if (ui_clock_now() + kProcessingPollInterval > give_up) {
      append_job_log(log, fmt::format("   ⚠️  [{}] {}: {} screenshot(s) still processing after {} s — check them in "
                                      "App Store Connect",
                                      language, label, still.size(), kProcessingWaitLimit.count()));
      co_return Status();
    }
    pending = std::move(still);
    co_await ui::sleep(kProcessingPollInterval);
  }
}

}  // namespace

// One exported file that still exists is enough to keep the folder out, so the two sources never
// mix: if two of three matching exports are gone, the result is the single one left, even when the
// folder has more.
std::vector<fs::path> choose_screenshot_files(std::string_view language, const ScreenshotDisplayType& type,
                                              const std::vector<ExportedImage>& entries,
                                              const fs::path& ios_screenshot_folder) {
  std::vector<fs::path> chosen;
  for (const ExportedImage& entry : entries) {
    if (contains(entry.label, type.label) && contains(entry.label, language) && file_exists(entry.path)) {
      chosen.push_back(entry.path);
    }
  }
  if (!chosen.empty()) return chosen;
  // The language names a folder: only as one plain component, so that a code
  // from a cloned project cannot point the search out of the screenshot folder.
  if (!is_safe_path_component(language)) return chosen;
  return png_files_in(ios_screenshot_folder / fs::path(std::string(language)), type.label);
}

ui::Task<Status> upload_app_store_screenshots(JobLog log, AppStoreConnectTokens tokens,
                                              std::vector<std::string> languages,
                                              std::map<std::string, std::string> store_localizations,
                                              std::vector<ExportedImage> entries, fs::path ios_screenshot_folder) {
  // Every choice is made first, so that a set App Store Connect would refuse
  // stops the phase before any screenshot is deleted.
  std::map<std::pair<std::string, std::size_t>, std::vector<fs::path>> choices;
  for (const std::string& language : languages) {
    // The second pass skips these languages as well, so their files are neither looked up nor able
    // to fail the count check.
    if (!store_localizations.contains(language)) continue;
    for (std::size_t t = 0; t < screenshot_display_types.size(); ++t) {
      const ScreenshotDisplayType& type = screenshot_display_types[t];
      std::vector<fs::path> files = choose_screenshot_files(language, type, entries, ios_screenshot_folder);
      // Ten files pass and eleven fail the whole phase, whichever language they belong to.
      if (files.size() > kMaxScreenshotsPerSet) {
        co_return make_error(fmt::format("[{}] {}: {} screenshots; App Store Connect takes at most {}", language,
                                         type.label, files.size(), kMaxScreenshotsPerSet));
      }
      // Empty choices are stored too, so the second pass finds an entry for each language it
      // handles and logs the type as having no files.
      choices[{language, t}] = std::move(files);
    }
  }

  // A language whose screenshots App Store Connect could not process fails the
  // phase, once the other languages are done.
  std::optional<std::string> not_processed;
  for (const std::string& language : languages) {
    auto localization = store_localizations.find(language);
    if (localization == store_localizations.end()) {
      append_job_log(log,
                     fmt::format("⚠️  No localization found for {} — skipping (create it in App Store Connect "
                                 "first)",
                                 language));
      continue;
    }
    append_job_log(log, fmt::format("─── Locale: {} (loc_id: {}) ───", language, localization->second));
    // Starts empty for each language, since sets belong to a localization. The views stay valid
    // because they point into the constant display type table.
    std::map<std::string_view, std::string_view> filled;  // set code → the label whose files it holds
    for (std::size_t t = 0; t < screenshot_display_types.size(); ++t) {
      const ScreenshotDisplayType& type = screenshot_display_types[t];
      const std::vector<fs::path>& files = choices[{language, t}];
      // Tested before the set is marked as filled: if the 6.9" type has no files, the 6.7" type,
      // which has the same code, can still fill the set. If both have files, 6.9" comes first in
      // the table and 6.7" is skipped.
      if (files.empty()) {
        append_job_log(log, fmt::format("   ⏭  No files for {} [{}] — skipping", type.label, language));
        continue;
      }
      if (auto earlier = filled.find(type.code); earlier != filled.end()) {
        append_job_log(log, fmt::format("   ⏭  {} [{}] — its set holds the {} screenshots — skipping", type.label,
                                        language, earlier->second));
        continue;
      }
      filled.emplace(type.code, type.label);
      append_job_log(log, fmt::format("   📱 {} — {} screenshot(s)", type.label, files.size()));

      auto finding = find_or_create_screenshot_set(tokens, localization->second, std::string(type.code));
      Result<std::string> set = co_await std::move(finding);
      if (!set)
        co_return make_error(fmt::format("[{}] {}: screenshot set error: {}", language, type.label, set.error()));

      // Clearing must come before the uploads, or it would delete the new files. If it fails, the
      // upload goes on and the old screenshots may remain beside the new ones.
      auto clearing = clear_screenshot_set(tokens, *set);
      Status cleared = co_await std::move(clearing);
      if (!cleared) append_job_log(log, "   ⚠️  Could not clear existing screenshots: " + cleared.error());

      std::vector<std::pair<std::string, std::string>> committed;  // id → file name
      // Files go up one at a time in the chosen order, and the first that fails ends the phase,
      // leaving those already sent in the set.
      for (const fs::path& file : files) {
        std::string name = last_component_text(file);
        append_job_log(log, fmt::format("   ⬆  {}…", name));
        auto uploading = upload_screenshot_file(tokens, *set, file);
        Result<std::string> uploaded = co_await std::move(uploading);
        if (!uploaded)
          co_return make_error(fmt::format("[{}] {} {}: {}", language, type.label, name, uploaded.error()));
        append_job_log(log, "   ✅ " + name);
        // The name is moved only now, after its last log line; await_processing needs it for its
        // error texts.
        committed.emplace_back(std::move(*uploaded), std::move(name));
      }
      auto awaiting = await_processing(log, tokens, language, type.label, std::move(committed));
      Status processed = co_await std::move(awaiting);
      if (!processed) {
        append_job_log(log, "   ❌ " + processed.error());
        // Keeps the first failure as the phase's error; those of later languages are only logged.
        if (!not_processed) not_processed = processed.error();
        break;  // the language's other sets wait for a run that can finish it
      }
    }
  }
  // Reached only after each language had its turn, so one language's processing failure does not
  // keep the others from being uploaded.
  if (not_processed) co_return make_error(*not_processed);
  co_return Status();
}

}  // namespace mq
