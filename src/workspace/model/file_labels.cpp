/*
 * Builds the one-line label of a built file from the last part of its path, its size and its age.
 */
#include "src/workspace/model/file_labels.h"

#include <fmt/format.h>

#include "src/core/civil_time.h"
#include "src/core/files.h"

namespace mq {

namespace fs = std::filesystem;
using std::chrono::system_clock;

std::string relative_age(system_clock::time_point when) {
  // The clock is taken in whole seconds, so a file written within the current second can lie after
  // it; the next check keeps that from giving a negative age.
  const system_clock::time_point now{std::chrono::seconds(now_unix())};
  if (when > now) return "just now";
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - when).count();
  if (secs < 60) return "just now";
  // Division drops the remainder: 3599 s reads "59 min ago".
  if (secs < 3600) return fmt::format("{} min ago", secs / 60);
  if (secs < 86400) return fmt::format("{} h ago", secs / 3600);
  return fmt::format("{} days ago", secs / 86400);
}

std::string relative_age(fs::file_time_type when) { return relative_age(to_system_time(when)); }

std::string file_name_text(const ListedFile& file) { return last_component_text(file.path); }

std::string file_entry_label(const ListedFile& file) {
  // 1572864 bytes read as 1.5 MB.
  const double megabytes = static_cast<double>(file.size) / 1048576.0;
  return fmt::format("{} \u00B7 {:.1f} MB \u00B7 {}", file_name_text(file), megabytes,
                     relative_age(file.modified));
}

}  // namespace mq
