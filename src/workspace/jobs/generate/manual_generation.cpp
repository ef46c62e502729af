#include "src/workspace/jobs/generate/manual_generation.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "src/core/describe_exception.h"
#include "src/core/files.h"
#include "src/imaging/colour.h"
#include "src/imaging/export_plan.h"
#include "src/imaging/image_workers.h"
#include "src/imaging/imaging_module.h"
#include "src/imaging/manual_screen.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/missing_images.h"
#include "ui/async.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr Rgba kDefaultPrimary{0x3B, 0x82, 0xF6, 255};

// Each channel c × 0.7 + 76.5 in single precision, clamped and truncated.
Rgba lighter(Rgba c) {
  auto channel = [](std::uint8_t v) {
    const float x = std::clamp(static_cast<float>(v) * 0.7F + 76.5F, 0.0F, 255.0F);
    return static_cast<std::uint8_t>(x);
  };
  return Rgba{channel(c.r), channel(c.g), channel(c.b), c.a};
}

}  // namespace

std::string play_language_code(std::string_view language) {
  if (language == "hi") return "hi-IN";
  if (language == "tr") return "tr-TR";
  if (language == "zh-Hans") return "zh-CN";
  if (language == "ar-SA") return "ar";
  return std::string(language);
}

namespace {

// A language's Android phone screenshots and desktop files are rewritten whole by
// a run: these folders are cleared before its first screen.
std::vector<fs::path> language_outputs(const ExportPlan& plan, std::string_view language,
                                       std::string_view play_code) {
  std::vector<fs::path> folders;
  if (!plan.android_targets.empty()) {
    folders.push_back(plan.android_dir / play_code / "images" / "phoneScreenshots");
  }
  if (!plan.desktop_targets.empty()) folders.push_back(plan.desktop_dir / language);
  return folders;
}

}  // namespace

Status check_run_folders(const ExportPlan& plan, const fs::path& project_folder,
                         const std::vector<std::string>& locales) {
  // Codes become folder names, and a run deletes folders named by them: every
  // code is checked before the first folder is touched.
  for (const std::string& language : locales) {
    MQ_TRY(check_folder_codes(language, play_language_code(language)));
  }
  // The folders a run clears or writes may lead out of a cloned project (a linked
  // "fastlane", or one language's folder): all are checked before the first is
  // removed, so the error names the folder instead of failing one screen's sizes.
  auto any = [](const std::vector<bool>& targets) {
    return std::find(targets.begin(), targets.end(), true) != targets.end();
  };
  for (const std::string& language : locales) {
    const std::string play_code = play_language_code(language);
    std::vector<fs::path> folders = language_outputs(plan, language, play_code);
    if (any(plan.ios_targets)) folders.push_back(plan.ios_dir / language);
    if (any(plan.android_targets)) folders.push_back(plan.android_dir / play_code / "images");
    for (const fs::path& folder : folders) MQ_TRY(check_inside_project(project_folder, folder));
  }
  return {};
}

void clear_language_outputs(const ExportPlan& plan, std::string_view language,
                            std::string_view play_code) {
  std::error_code ec;
  for (const fs::path& folder : language_outputs(plan, language, play_code)) {
    fs::remove_all(folder, ec);
  }
}

namespace {

// How many screens are made ahead of the one being written: the next ones are
// decoded, composed and encoded while the current one's files are written, with
// a bound on the memory that takes (a composed canvas and its encoded sizes each).
// Every screen's making runs on the image workers under its turn, so the screen
// written next always goes first and the ones ahead only take workers it leaves
// free; one screen ahead per core keeps every worker fed from the first moment,
// when decoding and composing is all there is to do. Never fewer than three.
std::size_t screens_ahead() {
  return std::max<std::size_t>(3, std::thread::hardware_concurrency());
}

// The first place of a run's screens among all screens made on the image workers
// (screen_turn): a run that starts while another is under way queues behind it
// instead of slowing every screen of both.
std::uint64_t reserve_places(std::size_t screens) {
  static std::atomic<std::uint64_t> next{0};
  return next.fetch_add(screens);
}

// A screen being made on the image workers. Dropping it (a job whose window
// went) lets the work finish and discards the result; a run that ends early
// waits for it first (wait_unwritten).
class ScreenInMaking {
 public:
  ScreenInMaking(const ImagingModule* images, ManualScreen screen, ImageTurn turn)
      : made_(images->start_manual_screen(std::move(screen), turn)) {}

  // Blocks until the screen is composed and its sizes handed on; a failure is the
  // one making it gave. Rethrows what the making threw.
  Result<MadeScreen> wait() { return made_.get(); }

  // Blocks until the screen and all of its sizes are made, and drops them.
  void wait_unwritten(const ImagingModule* images) { images->wait_for_manual_screen(made_); }

 private:
  std::future<Result<MadeScreen>> made_;
};

// Whether any raw screenshot lies in a folder the run writes or clears. Making a
// screen ahead reads its raw file early, which only gives the same bytes when no
// earlier step of the run can change or remove that file.
bool sources_among_outputs(const ProjectState& state, const ExportPlan& plan) {
  std::vector<fs::path> outputs;
  for (const fs::path& dir : {plan.ios_dir, plan.android_dir, plan.desktop_dir}) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(dir, ec);
    if (ec) return true;
    outputs.push_back(real);
  }
  for (const std::string& language : state.locales) {
    for (const std::string& source : locale_sources_for(state, language)) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(fs::path(source), ec);
      if (ec) return true;
      for (const fs::path& out : outputs) {
        if (path_starts_with(real, out)) return true;
      }
    }
  }
  return false;
}

}  // namespace

ManualColours manual_colours(std::string_view primary_color, std::string_view secondary_color) {
  const auto primary = parse_hex_color(primary_color);
  ManualColours colours{primary ? *primary : kDefaultPrimary, {}};
  const auto secondary =
      secondary_color.empty() ? std::nullopt : parse_hex_color(secondary_color);
  colours.secondary = secondary ? *secondary : lighter(colours.primary);
  return colours;
}

ui::Task<Result<std::vector<ExportedImage>>> run_manual_generation(ProjectState state,
                                                                  fs::path project_folder,
                                                                  JobLog log, PreviewSink preview) {
  if (auto missing = missing_images_message(state)) co_return make_error(std::move(*missing));
  const ExportPlan plan = fastlane_paths(project_folder, state);
  MQ_CO_TRY(check_run_folders(plan, project_folder, state.locales));
  const bool desktop = state.platform_type == PlatformType::Desktop;
  const ManualColours colours = manual_colours(state.primary_color, state.secondary_color);
  const std::size_t ahead = sources_among_outputs(state, plan) ? 0 : screens_ahead();

  // Every screen of the run in its order: languages, then screens.
  std::vector<ManualScreen> screens;
  for (const std::string& language : state.locales) {
    const std::vector<std::string> sources = locale_sources_for(state, language);
    const std::vector<CaptionPair> captions = locale_texts_for(state, language);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      ManualScreen screen;
      screen.raw_path = fs::path(sources[i]);
      if (i < captions.size()) {
        screen.title = captions[i].first;
        screen.subtitle = captions[i].second;
      }
      screen.language = language;
      screen.play_code = play_language_code(language);
      screen.plan = plan;
      screen.screen = static_cast<std::uint32_t>(i + 1);
      screen.background = i % 2 == 0 ? colours.primary : colours.secondary;
      screen.desktop = desktop;
      screens.push_back(std::move(screen));
    }
  }
  MQ_CO_ASSIGN_OR_RETURN(const ImagingModule* images, imaging());
  // A caption no installed font can draw fails the run before any folder is
  // cleared or any file written, not part-way through.
  for (const ManualScreen& screen : screens) {
    if (auto undrawable = images->undrawable_caption(screen.language, screen.screen, screen.title,
                                                     screen.subtitle)) {
      co_return make_error(std::move(*undrawable));
    }
  }

  // Screens are made in memory ahead of their turn; everything that touches the
  // disk or the log happens at the screen's turn, in the order of one screen after
  // another, so the files, the log and the first failure are the same.
  std::deque<std::shared_ptr<ScreenInMaking>> making;
  const std::uint64_t first_place = reserve_places(screens.size());
  std::size_t started = 0;
  std::size_t turn = 0;
  bool wrote = false;
  std::vector<ExportedImage> written;
  std::optional<std::string> failed;  // the first failure's text
  std::exception_ptr failure;

  for (const std::string& language : state.locales) {
    const std::vector<std::string> sources = locale_sources_for(state, language);
    clear_language_outputs(plan, language, play_language_code(language));
    append_job_log(log, fmt::format("─── Generating locale: {} ({} image(s)) ───", language,
                                    sources.size()));

    for (std::size_t i = 0; i < sources.size(); ++i, ++turn) {
      append_job_log(log, fmt::format("[{}] Processing image {}/{}…", language, i + 1,
                                      sources.size()));
      while (started < screens.size() && started <= turn + ahead) {
        making.push_back(std::make_shared<ScreenInMaking>(images, screens[started],
                                                          screen_turn(first_place + started)));
        ++started;
      }
      std::shared_ptr<ScreenInMaking> current = std::move(making.front());
      making.pop_front();

      std::optional<Result<ComposedScreen>> composed;
      wrote = true;
      // A named awaiter: g++ 12 mishandles lambda temporaries inside a co_await.
      auto writing = ui::run_blocking([images, current]() -> Result<ComposedScreen> {
        auto made = current->wait();
        if (!made) return make_error(made.error());
        return images->write_manual_screen(*made);
      });
      try {
        composed.emplace(co_await std::move(writing));
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) break;
      if (!*composed) {
        failed = composed->error();
        break;
      }

      ComposedScreen& done = composed->value();
      for (const ExportedImage& image : done.entries) {
        append_job_log(log, fmt::format("Saved: {}", image.label));
      }
      if (done.preview && preview) preview("/localimg/" + *done.preview);
      std::move(done.entries.begin(), done.entries.end(), std::back_inserter(written));
    }
    if (failure || failed) break;
  }

  // Screens made ahead of a failure are not written, but their work still runs
  // on the image workers: the run waits for it before it answers, so that nothing
  // it started is left running once its caller goes on (the MCP server may end the
  // process next, and the image libraries with it).
  if (!making.empty()) {
    auto unwritten = ui::run_blocking([images, left = std::move(making)] {
      for (const std::shared_ptr<ScreenInMaking>& screen : left) screen->wait_unwritten(images);
    });
    co_await std::move(unwritten);
  }

  // The files were not flushed one by one: they are flushed together once the run
  // is over, also when it stopped at a failure, so what it wrote is on disk once
  // it answers. A run that stopped part-way does not know every file of the
  // screen that failed: the whole file system is flushed then.
  if (wrote) {
    const bool whole = failure || failed;
    auto syncing = ui::run_blocking([images, folder = project_folder, files = written, whole] {
      if (whole) {
        images->sync_file_system_of(folder);
      } else {
        images->sync_written_files(files);
      }
    });
    co_await std::move(syncing);
  }
  if (failure) co_return make_error(fmt::format("Thread panic: {}", describe_exception(failure)));
  if (failed) co_return make_error(std::move(*failed));

  append_job_log(log, fmt::format("Done! Manual screenshots generated for {} locale(s).",
                                  state.locales.size()));
  co_return std::move(written);
}

}  // namespace mq
