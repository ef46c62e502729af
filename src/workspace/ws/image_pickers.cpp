#include "src/workspace/ws/image_pickers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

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

std::optional<std::string> picked_image_problem(const fs::path& file) {
  const std::string name = path_text(file.filename());
  Result<std::string> bytes = read_file_or_error(file, kImageFileCap);
  if (!bytes) return fmt::format("Not added: {} could not be read ({})", name, bytes.error());
  const std::string_view head = *bytes;
  if (!head.starts_with("\x89PNG\r\n\x1a\n") && !head.starts_with("\xFF\xD8\xFF")) {
    return fmt::format("Not added: {} is not a PNG or JPEG image", name);
  }
  return std::nullopt;
}

namespace {

// The chosen files that are images, read on the blocking pool; the first refused
// one's reason in `refused`.
struct CheckedPick {
  std::vector<std::string> images;
  std::optional<std::string> refused;
};

CheckedPick check_picked(const std::vector<std::string>& picked) {
  CheckedPick out;
  std::vector<std::string> problems;
  for (const std::string& path : picked) {
    if (std::optional<std::string> problem = picked_image_problem(path)) {
      problems.push_back(std::move(*problem));
    } else {
      out.images.push_back(path);
    }
  }
  if (!problems.empty()) out.refused = fmt::format("{}.", fmt::join(problems, "; "));
  return out;
}

}  // namespace

ui::Task<Status> pick_source_images(ProjectEditor edit, fs::path /*folder*/, std::string language) {
  ui::FileDialog request = image_dialog(ui::FileDialog::Kind::OpenFiles, {});  // the system's own title
  std::vector<std::string> picked_paths = co_await ui::file_dialog(std::move(request));
  if (picked_paths.empty()) co_return Status();
  auto check = [paths = std::move(picked_paths)] { return check_picked(paths); };
  Result<CheckedPick> checked = co_await ui::run_blocking_result(std::move(check));
  if (!checked) co_return make_error(checked.error());
  std::vector<std::string> picked = std::move(checked->images);
  if (picked.empty()) co_return make_error(checked->refused.value_or(""));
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
  if (checked->refused) co_return make_error(*checked->refused);
  co_return Status();
}

ui::Task<Status> pick_app_logo(ProjectEditor edit, fs::path folder, std::optional<std::string> current_logo) {
  ui::FileDialog request = image_dialog(ui::FileDialog::Kind::OpenFile, "Choose App Logo");
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  if (picked.empty()) co_return Status();
  const fs::path source = picked.front();
  // Checked and placed on the blocking pool: a refused file is neither copied nor recorded.
  auto place = [folder, source, current = std::move(current_logo)]() -> Result<fs::path> {
    if (std::optional<std::string> problem = picked_image_problem(source)) return make_error(*problem + ".");
    return place_logo(folder, source, current);
  };
  Result<fs::path> placed = co_await ui::run_blocking_result(std::move(place));
  if (!placed) co_return make_error(placed.error());
  const std::string logo = placed->string();
  (void)edit([logo](ProjectState& s) { s.logo_path = logo; });
  co_return Status();
}

}  // namespace mq
