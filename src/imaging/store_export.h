// Writing one composed screenshot at every selected store size into the
// project's fastlane folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/result.h"
#include "src/imaging/export_plan.h"
#include "src/imaging/export_targets.h"
#include "src/imaging/image.h"
#include "src/imaging/image_workers.h"

namespace mq {

// One written file. Labels read "iOS <target> [<language>] #<screen>",
// "<target> [<language>] #<screen>" for Android and "Desktop <target> ..." for
// desktop; the store uploads find images again by them.
struct ExportedImage {
  std::string label;
  std::filesystem::path path;
  friend bool operator==(const ExportedImage&, const ExportedImage&) = default;
};

// The language code and Play code become folder names: both must be safe path
// components. The error names the code that is not. Inline: the program checks
// codes without the image code.
inline Status check_folder_codes(std::string_view language, std::string_view play_code) {
  for (std::string_view code : {language, play_code}) {
    if (!is_safe_path_component(code)) {
      return make_error(
          fmt::format("The language code \"{}\" cannot be a folder name: use only letters, digits, "
                      "\".\", \"_\" and \"-\"",
                      code));
    }
  }
  return {};
}

// How the sizes of one screen are made. Either way the files, the entries and
// the first failure are those of working through the sizes one after another.
enum class SizeWork { Parallel, Sequential };

// Decodes `encoded` once, then for each selected size in table order (iOS,
// Android, desktop) cuts it to that size, flattens iOS and desktop images onto
// white, and saves a PNG; the Android feature graphic only for screen 1. The
// first failure ends the call with its text; files written before it stay.
Result<std::vector<ExportedImage>> export_store_sizes(std::string_view encoded,
                                                      std::uint32_t screen,
                                                      std::string_view language,
                                                      std::string_view play_code,
                                                      const ExportPlan& plan,
                                                      SizeWork work = SizeWork::Parallel);

// The same for an image already in memory, as the compositors hand it over.
Result<std::vector<ExportedImage>> export_store_sizes(const RgbaImage& image,
                                                      std::uint32_t screen,
                                                      std::string_view language,
                                                      std::string_view play_code,
                                                      const ExportPlan& plan,
                                                      SizeWork work = SizeWork::Parallel);

// One screen's sizes being made in memory on the image workers (cut, flattened
// where the store wants no transparency, encoded) and not yet written: a run makes
// the next screens while the current one is written, and writes them in its own
// order. The jobs own what they read, so dropping this lets them finish unseen.
class MadeSizes {
 public:
  struct Size;
  // Inline, so that the program, which holds made sizes between the two halves,
  // needs none of the image code for it: the sizes go with their last holder.
  MadeSizes() = default;
  MadeSizes(MadeSizes&&) noexcept = default;
  MadeSizes& operator=(MadeSizes&&) noexcept = default;
  ~MadeSizes() = default;

 private:
  friend Result<MadeSizes> make_store_sizes(std::shared_ptr<const RgbaImage>, std::uint32_t,
                                            std::string_view, std::string_view, const ExportPlan&,
                                            ImageTurn);
  friend Result<std::vector<ExportedImage>> write_store_sizes(MadeSizes&);
  friend void wait_for_store_sizes(MadeSizes&);
  std::shared_ptr<std::vector<Size>> sizes_;  // null: none
  std::filesystem::path project_dir_;
};

// What making a screen takes, in pixels, as the image workers' turns weigh it
// (turn_ahead): its canvas, that and every selected size, and the largest size.
struct ScreenWork {
  std::uint64_t canvas = 0;
  std::uint64_t all = 0;
  std::uint64_t largest_size = 0;
};
ScreenWork screen_work(std::uint32_t screen, std::uint64_t canvas_pixels, const ExportPlan& plan);

// The making half of export_store_sizes: hands each size to the image workers,
// largest first, each ahead of the screen's `turn` by its share of the screen's
// work (turn_ahead), and returns without waiting; touches no file.
Result<MadeSizes> make_store_sizes(std::shared_ptr<const RgbaImage> image, std::uint32_t screen,
                                   std::string_view language, std::string_view play_code,
                                   const ExportPlan& plan, ImageTurn turn = kNoTurn);

// The writing half: waits for each size in table order and gives the same checks,
// folders, files and first failure as export_store_sizes, except that the files
// are not flushed to disk one by one (their writing to disk is started at once);
// the caller flushes them when its run is over (see sync_written_files). Rethrows
// what making a size threw. Returns, also at a failure, only once no job of
// `made` runs any more.
Result<std::vector<ExportedImage>> write_store_sizes(MadeSizes& made);

// Waits until every size of `made` still being made is done, and drops what
// they made (or threw): for a run that will write none of them and must not
// leave work of its own running once it has answered. Blocking; not for an
// image worker.
void wait_for_store_sizes(MadeSizes& made);

// Waits until the given files, and the folders that hold them, are on disk; the
// flushes run side by side. A failure is of no consequence: the files are in place.
void sync_written_files(const std::vector<ExportedImage>& written);

// Flushes the whole file system that holds `folder` to disk, for a run that
// stopped part-way and does not know every file it wrote. A failure is of no
// consequence: the files are in place.
void sync_file_system_of(const std::filesystem::path& folder);

// Each pixel composited onto opaque white in single precision and truncated;
// alpha is dropped.
RgbImage flatten_onto_white(const RgbaImage& image);

// The file a screen's preview shows: the first entry whose label contains "6.7",
// else the first entry; its path percent-encoded (every byte but A-Z a-z 0-9 - . _ ~).
std::optional<std::string> preview_text(const std::vector<ExportedImage>& entries);

}  // namespace mq
