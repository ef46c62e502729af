#include "src/workspace/jobs/publish/app_store_screenshots.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "src/app_store_connect/screenshots.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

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
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    if (name.rfind(label, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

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

ui::Task<Status> upload_app_store_screenshots(JobLog log, std::string token, std::vector<std::string> languages,
                                              std::map<std::string, std::string> store_localizations,
                                              std::vector<ExportedImage> entries, fs::path ios_screenshot_folder) {
  // Every choice is made first, so that a set App Store Connect would refuse
  // stops the phase before any screenshot is deleted.
  std::map<std::pair<std::string, std::size_t>, std::vector<fs::path>> choices;
  for (const std::string& language : languages) {
    if (!store_localizations.contains(language)) continue;
    for (std::size_t t = 0; t < screenshot_display_types.size(); ++t) {
      const ScreenshotDisplayType& type = screenshot_display_types[t];
      std::vector<fs::path> files = choose_screenshot_files(language, type, entries, ios_screenshot_folder);
      if (files.size() > kMaxScreenshotsPerSet) {
        co_return make_error(fmt::format("[{}] {}: {} screenshots; App Store Connect takes at most {}", language,
                                         type.label, files.size(), kMaxScreenshotsPerSet));
      }
      choices[{language, t}] = std::move(files);
    }
  }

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
    std::map<std::string_view, std::string_view> filled;  // set code → the label whose files it holds
    for (std::size_t t = 0; t < screenshot_display_types.size(); ++t) {
      const ScreenshotDisplayType& type = screenshot_display_types[t];
      const std::vector<fs::path>& files = choices[{language, t}];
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

      auto finding = find_or_create_screenshot_set(token, localization->second, std::string(type.code));
      Result<std::string> set = co_await std::move(finding);
      if (!set)
        co_return make_error(fmt::format("[{}] {}: screenshot set error: {}", language, type.label, set.error()));

      auto clearing = clear_screenshot_set(token, *set);
      Status cleared = co_await std::move(clearing);
      if (!cleared) append_job_log(log, "   ⚠️  Could not clear existing screenshots: " + cleared.error());

      for (const fs::path& file : files) {
        std::string name = last_component_text(file);
        append_job_log(log, fmt::format("   ⬆  {}…", name));
        auto uploading = upload_screenshot_file(token, *set, file);
        Status uploaded = co_await std::move(uploading);
        if (!uploaded)
          co_return make_error(fmt::format("[{}] {} {}: {}", language, type.label, name, uploaded.error()));
        append_job_log(log, "   ✅ " + name);
      }
    }
  }
  co_return Status();
}

}  // namespace mq
