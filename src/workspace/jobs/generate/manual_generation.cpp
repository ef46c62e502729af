#include "src/workspace/jobs/generate/manual_generation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "src/core/describe_exception.h"
#include "src/core/files.h"
#include "src/imaging/colour.h"
#include "src/imaging/manual_screen.h"
#include "src/project/project_file.h"
#include "src/imaging/export_plan.h"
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
  // The folders a run clears may lead out of a cloned project (a linked
  // "fastlane"): all are checked before the first is removed.
  for (const std::string& language : locales) {
    for (const fs::path& folder : language_outputs(plan, language, play_language_code(language))) {
      MQ_TRY(check_inside_project(project_folder, folder));
    }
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
  std::vector<ExportedImage> written;

  for (const std::string& language : state.locales) {
    const std::vector<std::string> sources = locale_sources_for(state, language);
    const std::string play_code = play_language_code(language);
    clear_language_outputs(plan, language, play_code);
    const std::vector<CaptionPair> captions = locale_texts_for(state, language);
    append_job_log(log, fmt::format("─── Generating locale: {} ({} image(s)) ───", language,
                                    sources.size()));

    for (std::size_t i = 0; i < sources.size(); ++i) {
      const auto number = static_cast<std::uint32_t>(i + 1);
      append_job_log(log, fmt::format("[{}] Processing image {}/{}…", language, number,
                                      sources.size()));
      ManualScreen screen;
      screen.raw_path = fs::path(sources[i]);
      if (i < captions.size()) {
        screen.title = captions[i].first;
        screen.subtitle = captions[i].second;
      }
      screen.language = language;
      screen.play_code = play_code;
      screen.plan = plan;
      screen.screen = number;
      screen.background = i % 2 == 0 ? colours.primary : colours.secondary;
      screen.desktop = desktop;

      std::optional<Result<ComposedScreen>> composed;
      std::exception_ptr failure;
      // A named awaiter: g++ 12 mishandles lambda temporaries inside a co_await.
      auto composing = ui::run_blocking(
          [screen = std::move(screen)] { return compose_manual_screen(screen); });
      try {
        composed.emplace(co_await std::move(composing));
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) co_return make_error(fmt::format("Thread panic: {}", describe_exception(failure)));
      if (!*composed) co_return make_error(composed->error());

      ComposedScreen& done = composed->value();
      for (const ExportedImage& image : done.entries) {
        append_job_log(log, fmt::format("Saved: {}", image.label));
      }
      if (done.preview && preview) preview("/localimg/" + *done.preview);
      std::move(done.entries.begin(), done.entries.end(), std::back_inserter(written));
    }
  }

  append_job_log(log, fmt::format("Done! Manual screenshots generated for {} locale(s).",
                                  state.locales.size()));
  co_return std::move(written);
}

}  // namespace mq
