#include "src/imaging/store_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <future>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/cover_crop.h"
#include "src/imaging/image_workers.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

enum class Group { Ios, Android, Desktop };

// One selected size of one screen: where it goes and how it is made.
struct Row {
  Group group;
  const ExportTarget* target;
  fs::path folder;
  fs::path file;
  std::string label;
};

// What making one size yields before anything touches the disk. A failed cut
// leaves `png` unset.
struct Made {
  Status cut;
  Result<std::string> png = make_error("");
};

bool selected(const std::vector<bool>& flags, std::size_t index) {
  return index < flags.size() && flags[index];
}

std::vector<Row> plan_rows(std::uint32_t screen, std::string_view language,
                           std::string_view play_code, const ExportPlan& plan) {
  std::vector<Row> rows;
  const std::string number = fmt::format("{:02}", screen);
  for (std::size_t i = 0; i < kIosExportTargets.size(); ++i) {
    if (!selected(plan.ios_targets, i)) continue;
    const ExportTarget& t = kIosExportTargets[i];
    const fs::path folder = plan.ios_dir / language;
    rows.push_back({Group::Ios, &t, folder, folder / fmt::format("{}-{}.png", t.label, number),
                    fmt::format("iOS {} [{}] #{}", t.label, language, screen)});
  }
  const fs::path images = plan.android_dir / play_code / "images";
  for (std::size_t i = 0; i < kAndroidExportTargets.size(); ++i) {
    if (!selected(plan.android_targets, i)) continue;
    const ExportTarget& t = kAndroidExportTargets[i];
    fs::path file;
    if (t.id == "android_feature") {
      // The store has one feature graphic per language: it comes from screen 1.
      if (screen != 1) continue;
      file = images / "featureGraphic.png";
    } else {
      file = images / "phoneScreenshots" / fmt::format("{}.png", number);
    }
    rows.push_back({Group::Android, &t, file.parent_path(), file,
                    fmt::format("{} [{}] #{}", t.label, language, screen)});
  }
  for (std::size_t i = 0; i < kDesktopExportTargets.size(); ++i) {
    if (!selected(plan.desktop_targets, i)) continue;
    const ExportTarget& t = kDesktopExportTargets[i];
    const fs::path folder = plan.desktop_dir / language;
    rows.push_back({Group::Desktop, &t, folder, folder / fmt::format("{}-{}.png", t.id, number),
                    fmt::format("Desktop {} [{}] #{}", t.label, language, screen)});
  }
  return rows;
}

// Cuts, flattens where the store wants no transparency, and encodes. Touches
// nothing outside its own memory, so rows can be made side by side.
Made make_row(const RgbaImage& image, const Row& row) {
  Made made;
  auto cut = cover_crop(image, row.target->width, row.target->height);
  if (!cut) {
    made.cut = make_error(cut.error());
    return made;
  }
  if (row.group == Group::Android) {
    made.png = encode_png(*cut);
  } else {
    const RgbImage flat = flatten_onto_white(*cut);
    cut = RgbaImage();
    made.png = encode_png(flat);
  }
  return made;
}

// Rows being made on the image workers. The jobs read the image and the rows by
// reference, so whatever way the caller leaves (a failure part-way, an exception
// from a job), it waits for every job first.
class RowsInMaking {
 public:
  RowsInMaking(const RgbaImage& image, const std::vector<Row>& rows) : made_(rows.size()) {
    // The largest sizes first: a screen is made when its slowest size is, and
    // the small ones fill the workers in its shadow.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto area = [&](std::size_t i) {
      return std::uint64_t{rows[i].target->width} * rows[i].target->height;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
    try {
      for (std::size_t i : order) {
        made_[i] = image_work([&image, &row = rows[i]] { return make_row(image, row); });
      }
    } catch (...) {
      wait_for_all();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  RowsInMaking(const RowsInMaking&) = delete;
  RowsInMaking& operator=(const RowsInMaking&) = delete;
  ~RowsInMaking() { wait_for_all(); }

  // Row i's image, once it is made; rethrows what making it threw.
  Made get(std::size_t i) { return made_[i].get(); }

 private:
  void wait_for_all() {
    for (auto& f : made_) {
      if (f.valid()) f.wait();
    }
  }

  std::vector<std::future<Made>> made_;
};

Status create_folder(const fs::path& folder, Group group) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) return {};
  if (group == Group::Ios) {
    return make_error(fmt::format("Failed to create locale dir: {}", os_error_text(ec)));
  }
  return make_error(fmt::format("Failed to create {}: {}", path_text(folder), os_error_text(ec)));
}

enum class FileSync { EachFile, Caller };

// Writes the rows in table order, with the steps of each row in the order the
// sequential rule takes them, and stops at the first failure. `made(i)` gives
// row i's image, computed now or already under way.
template <typename MadeOf>
Result<std::vector<ExportedImage>> write_rows(const std::vector<Row>& rows, MadeOf&& made,
                                              FileSync sync = FileSync::EachFile) {
  std::vector<ExportedImage> entries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    Made m;
    if (row.group == Group::Ios) {
      // iOS cuts first, then makes its folder; the others make the folder first.
      m = made(i);
      if (!m.cut) {
        return make_error(fmt::format("Failed to resize {}: {}", path_text(row.file), m.cut.error()));
      }
      MQ_TRY(create_folder(row.folder, row.group));
    } else {
      MQ_TRY(create_folder(row.folder, row.group));
      m = made(i);
      if (!m.cut) {
        return make_error(fmt::format("Failed to resize {}: {}", path_text(row.file), m.cut.error()));
      }
    }
    if (!m.png) {
      return make_error(fmt::format("Failed to save {}: {}", path_text(row.file), m.png.error()));
    }
    const Status s = sync == FileSync::EachFile ? write_file_atomic(row.file, *m.png)
                                                : write_file_atomic_unsynced(row.file, *m.png);
    if (!s) {
      return make_error(fmt::format("Failed to save {}: {}", path_text(row.file), s.error()));
    }
    entries.push_back({row.label, row.file});
  }
  return entries;
}

}  // namespace

Result<std::vector<ExportedImage>> export_store_sizes(std::string_view encoded,
                                                      std::uint32_t screen,
                                                      std::string_view language,
                                                      std::string_view play_code,
                                                      const ExportPlan& plan, SizeWork work) {
  MQ_TRY(check_folder_codes(language, play_code));
  auto image = decode_image(encoded);
  if (!image) return make_error(fmt::format("Failed to decode image: {}", image.error()));
  return export_store_sizes(*image, screen, language, play_code, plan, work);
}

Result<std::vector<ExportedImage>> export_store_sizes(const RgbaImage& image,
                                                      std::uint32_t screen,
                                                      std::string_view language,
                                                      std::string_view play_code,
                                                      const ExportPlan& plan, SizeWork work) {
  MQ_TRY(check_folder_codes(language, play_code));
  const std::vector<Row> rows = plan_rows(screen, language, play_code, plan);
  // A fastlane folder (or any folder or file below it) may be a link out of a
  // cloned project: every path is checked before the first folder is made.
  if (!plan.project_dir.empty()) {
    for (const Row& row : rows) {
      MQ_TRY(check_inside_project(plan.project_dir, row.file));
    }
  }
  if (work == SizeWork::Sequential || rows.size() < 2) {
    return write_rows(rows, [&](std::size_t i) { return make_row(image, rows[i]); });
  }
  // Every size is made side by side; the disk is touched in table order only, so
  // a failure leaves exactly the files the one-by-one rule would have left.
  RowsInMaking pending(image, rows);
  return write_rows(rows, [&](std::size_t i) { return pending.get(i); });
}

struct MadeSizes::Size {
  Row row;
  std::future<Made> made;
};

Result<MadeSizes> make_store_sizes(std::shared_ptr<const RgbaImage> image, std::uint32_t screen,
                                   std::string_view language, std::string_view play_code,
                                   const ExportPlan& plan, ImageTurn turn) {
  MQ_TRY(check_folder_codes(language, play_code));
  auto sizes = std::make_shared<std::vector<MadeSizes::Size>>();
  for (Row& row : plan_rows(screen, language, play_code, plan))
    sizes->push_back({std::move(row), {}});
  // The largest sizes first: a screen is made when its slowest size is, and the
  // small ones fill the workers in its shadow. Each job holds the image and its
  // own copy of the row, so none outlives what it reads.
  std::vector<std::size_t> order(sizes->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto area = [&](std::size_t i) {
    const ExportTarget& t = *(*sizes)[i].row.target;
    return std::uint64_t{t.width} * t.height;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
  // Each size goes ahead of its screen's turn by the time it takes.
  const std::uint64_t screen_pixels =
      screen_work(screen, std::uint64_t{image->width} * image->height, plan).all;
  for (std::size_t i : order) {
    (*sizes)[i].made = image_work([image, row = (*sizes)[i].row] { return make_row(*image, row); },
                                  turn_ahead(turn, area(i), screen_pixels));
  }
  MadeSizes out;
  out.project_dir_ = plan.project_dir;
  out.sizes_ = std::move(sizes);
  return out;
}

ScreenWork screen_work(std::uint32_t screen, std::uint64_t canvas_pixels, const ExportPlan& plan) {
  ScreenWork work;
  work.canvas = canvas_pixels;
  work.all = canvas_pixels;
  for (const Row& row : plan_rows(screen, "", "", plan)) {
    const std::uint64_t pixels = std::uint64_t{row.target->width} * row.target->height;
    work.all += pixels;
    work.largest_size = std::max(work.largest_size, pixels);
  }
  return work;
}

void wait_for_store_sizes(MadeSizes& made) {
  if (!made.sizes_) return;
  for (MadeSizes::Size& size : *made.sizes_) {
    if (size.made.valid()) size.made.wait();
  }
}

Result<std::vector<ExportedImage>> write_store_sizes(MadeSizes& made) {
  if (!made.sizes_) return std::vector<ExportedImage>{};
  std::vector<MadeSizes::Size>& sizes = *made.sizes_;
  // A failure part-way (or a size that threw) leaves the later sizes unwritten:
  // they are waited for all the same, so none is still being made once this
  // returns.
  struct WaitForRest {
    MadeSizes& made;
    ~WaitForRest() { wait_for_store_sizes(made); }
  } wait_for_rest{made};
  if (!made.project_dir_.empty()) {
    for (const MadeSizes::Size& size : sizes) {
      MQ_TRY(check_inside_project(made.project_dir_, size.row.file));
    }
  }
  std::vector<Row> rows;
  rows.reserve(sizes.size());
  for (const MadeSizes::Size& size : sizes) rows.push_back(size.row);
  return write_rows(
      rows, [&](std::size_t i) { return sizes[i].made.get(); }, FileSync::Caller);
}

void sync_written_files(const std::vector<ExportedImage>& written) {
  // The folders too: they hold the renames that put the files in place.
  std::vector<fs::path> paths;
  std::set<fs::path> folders;
  for (const ExportedImage& image : written) {
    paths.push_back(image.path);
    folders.insert(image.path.parent_path());
  }
  paths.insert(paths.end(), folders.begin(), folders.end());
  // Each flush mostly waits for the disk: several at once let the file system
  // commit them together. The workers are free at a run's end.
  auto flush = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fdatasync(fd);
    ::close(fd);
  };
  constexpr std::size_t kAtOnce = 8;
  std::vector<std::future<void>> flushing;
  const std::size_t step = (paths.size() + kAtOnce - 1) / kAtOnce;
  for (std::size_t first = 0; first < paths.size(); first += step) {
    flushing.push_back(
        image_work([&paths, &flush, first, last = std::min(paths.size(), first + step)] {
          for (std::size_t i = first; i < last; ++i) flush(paths[i]);
        }));
  }
  for (auto& f : flushing) f.wait();
}

void sync_file_system_of(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::syncfs(fd);
  ::close(fd);
}

namespace {

// The white composite of one channel value under one alpha, in single precision
// and truncated, for every pair: a pixel is then three look-ups.
struct WhiteTable {
  std::array<std::uint8_t, 256 * 256> at{};  // [alpha * 256 + value]
  WhiteTable() {
    for (int alpha = 0; alpha < 256; ++alpha) {
      const float a = static_cast<float>(alpha) / 255.0f;
      for (int value = 0; value < 256; ++value) {
        const float v = static_cast<float>(value) * a + (1.0f - a) * 255.0f;
        at[static_cast<std::size_t>(alpha * 256 + value)] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
};

}  // namespace

RgbImage flatten_onto_white(const RgbaImage& image) {
  static const WhiteTable table;
  RgbImage out(image.width, image.height);
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* src = image.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (std::size_t i = 0; i < n; ++i, src += 4, dst += 3) {
    const std::uint8_t* row = table.at.data() + std::size_t{src[3]} * 256;
    dst[0] = row[src[0]];
    dst[1] = row[src[1]];
    dst[2] = row[src[2]];
  }
  return out;
}

std::optional<std::string> preview_text(const std::vector<ExportedImage>& entries) {
  if (entries.empty()) return std::nullopt;
  auto chosen = std::find_if(entries.begin(), entries.end(), [](const ExportedImage& e) {
    return e.label.find("6.7") != std::string::npos;
  });
  if (chosen == entries.end()) chosen = entries.begin();
  return percent_encode(path_text(chosen->path));
}

}  // namespace mq
