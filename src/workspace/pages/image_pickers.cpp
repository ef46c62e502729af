#include "src/workspace/pages/image_pickers.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/project/project_file.h"
#include "ui/async.h"
#include "ui/dialog.h"

namespace mq {

namespace {

namespace fs = std::filesystem;

ui::FileDialog image_dialog(ui::FileDialog::Kind kind, std::string title) {
  return ui::FileDialog{kind, std::move(title), "Images", {"png", "jpg", "jpeg"}, {}};
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// "<stem>.replaced-<stamp><ext>" beside `file`, numbered when that name is taken.
fs::path replaced_name(const fs::path& file) {
  const std::string base = file.stem().string() + ".replaced-" + compact_utc_stamp(now_unix());
  const std::string ext = file.extension().string();
  fs::path candidate = file.parent_path() / (base + ext);
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = file.parent_path() / (base + "-" + std::to_string(n) + ext);
  }
  return candidate;
}

// Keeps a file that the copy would overwrite, unless it is the project's logo
// already (the user replaces it on purpose) or holds the same bytes.
bool keep_replaced_file(const fs::path& dest, std::string_view bytes, const std::optional<std::string>& current_logo) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dest, ec))) return true;
  if (current_logo && (path_equal(fs::path(*current_logo), dest) || same_file(*current_logo, dest))) return true;
  if (std::optional<std::string> old = read_file_bytes(dest, kImageFileCap); old && *old == bytes) return true;
  fs::rename(dest, replaced_name(dest), ec);
  return !ec;
}

}  // namespace

fs::path place_logo(const fs::path& folder, const fs::path& source, const std::optional<std::string>& current_logo) {
  if (!source.has_filename()) return source;
  const fs::path assets = folder / "assets";
  const fs::path dest = assets / source.filename();
  // Already in place: nothing to copy, and nothing to lose.
  if (path_equal(source, dest) || same_file(source, dest)) return source;
  // The project comes from a clone: "assets" may be a link that leads elsewhere.
  if (!check_inside_project(folder, dest)) return source;
  std::error_code ec;
  fs::create_directories(assets, ec);  // a failure shows in the write below
  Result<std::string> bytes = read_file_or_error(source, kImageFileCap);
  if (!bytes) return source;
  if (!keep_replaced_file(dest, *bytes, current_logo)) return source;
  if (!write_file_in_project(folder, dest, *bytes)) return source;
  return dest;
}

ui::Task<void> pick_source_images(ProjectEditor edit, fs::path /*folder*/, std::string language) {
  ui::FileDialog request = image_dialog(ui::FileDialog::Kind::OpenFiles, {});  // the system's own title
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  if (picked.empty()) co_return;
  // A failed save shows on the page; the choice stays on screen.
  (void)edit([picked = std::move(picked), language](ProjectState& s) {
    std::vector<std::string>& sources = s.locale_sources[language];
    for (const std::string& path : picked) {
      const bool listed = std::any_of(sources.begin(), sources.end(),
                                      [&](const std::string& known) { return path_equal(known, path); });
      if (!listed) sources.push_back(path);
    }
    locale_texts_entry(s, language, sources.size());
  });
}

ui::Task<void> pick_app_logo(ProjectEditor edit, fs::path folder, std::optional<std::string> current_logo) {
  ui::FileDialog request = image_dialog(ui::FileDialog::Kind::OpenFile, "Choose App Logo");
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  if (picked.empty()) co_return;
  const fs::path source = picked.front();
  auto place = [folder, source, current = std::move(current_logo)] { return place_logo(folder, source, current); };
  Result<fs::path> placed = co_await ui::run_blocking_result(std::move(place));
  const std::string logo = (placed ? *placed : source).string();
  (void)edit([logo](ProjectState& s) { s.logo_path = logo; });
}

}  // namespace mq
