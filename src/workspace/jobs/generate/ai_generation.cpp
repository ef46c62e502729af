/*
 * Makes store screenshots one at a time: each source image is read and decoded, a frame is
 * requested from the image service and downloaded, and the two are composed into the export files.
 * The run is one coroutine that waits for each step before starting the next, so log lines and
 * results follow the order of locales and screens. The first failure ends the whole run with a
 * message naming the step. Progress leaves through the log and two optional callbacks, and the
 * list of exported images is handed back only at the end.
 */
#include "src/workspace/jobs/generate/ai_generation.h"

#include <fmt/format.h>

#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "src/core/describe_exception.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/imaging_module.h"
#include "src/project/project_file.h"
#include "src/workspace/jobs/generate/fal_client.h"
#include "ui/async.h"

namespace mq {

namespace fs = std::filesystem;

// Each listed locale gets an entry, and a repeated one simply overwrites its own.
SourcesByLanguage sources_by_language(const std::vector<std::string>& locales,
                                      const ui::Signal<ProjectState>& project) {
  SourcesByLanguage sources;
  const ProjectState& state = project.peek();
  for (const std::string& language : locales) sources[language] = locale_sources_for(state, language);
  return sources;
}

std::string ai_done_line(std::size_t languages) {
  return fmt::format("Done! AI screenshots generated for {} locale(s).", languages);
}

// The inputs are taken by value so that they live in the coroutine's frame across every
// suspension, whatever the caller does with its own copy.
ui::Task<Result<std::vector<ExportedImage>>> run_ai_generation(AiGenerationInputs inputs, JobLog log,
                                                              PreviewSink preview,
                                                              CompositingSink compositing) {
  // The key, the folders and the imaging module are all checked before the loop, so a run that
  // cannot start clears no earlier output.
  if (inputs.fal_key.empty()) co_return make_error(std::string(kNoFalKeyMessage));
  MQ_CO_TRY(check_run_folders(inputs.plan, inputs.project_folder, inputs.locales));
  MQ_CO_ASSIGN_OR_RETURN(const ImagingModule* images, imaging());

  // Size and device wording both follow the desktop flag, so the prompt and the requested frame
  // agree; `phone_style` is ignored for desktop.
  const ImageSize size = inputs.desktop ? kDesktopFrameSize : kPhoneFrameSize;
  const std::string device = inputs.desktop ? std::string("modern laptop computer") : inputs.phone_style;
  std::vector<ExportedImage> written;

  for (const std::string& language : inputs.locales) {
    const auto entry = inputs.sources.find(language);
    // A locale without an entry counts as having no images: its outputs are still cleared and its
    // heading logged with 0, then the inner loop is skipped.
    const std::vector<std::string> sources =
        entry == inputs.sources.end() ? std::vector<std::string>() : entry->second;
    const std::string play_code = play_language_code(language);
    clear_language_outputs(inputs.plan, language, play_code);
    const auto count = static_cast<std::uint32_t>(sources.size());
    append_job_log(log, fmt::format("─── AI generating locale: {} ({} image(s)) ───", language, count));

    // Screens are numbered from 1 for the prompt, log and composer, so with 3 sources n runs 1 to
    // 3 and reads indexes 0 to 2.
    for (std::uint32_t n = 1; n <= count; ++n) {
      const fs::path raw_path(sources[n - 1]);
      append_job_log(log, fmt::format("[{}] Reading image {}/{}: {}", language, n, count,
                                      utf8_lossy(raw_path.filename().string())));
      auto reading = ui::run_blocking_result([raw_path] { return read_file_or_error(raw_path, kImageFileCap); });
      Result<std::string> bytes = co_await std::move(reading);
      if (!bytes) co_return make_error(fmt::format("[{}] Failed to read image {}: {}", language, n, bytes.error()));
      Result<RgbaImage> screenshot = images->decode_image(*bytes, path_text(raw_path));
      if (!screenshot) {
        co_return make_error(fmt::format("[{}] Failed to decode image {}: {}", language, n, screenshot.error()));
      }

      FalRequest request;
      request.prompt = ai_frame_prompt(inputs.theme_prompt, device, n, count);
      request.image_size = size;
      request.num_inference_steps = inputs.inference_steps;
      append_job_log(log, fmt::format("[{}] Generating frame {}/{} via FLUX…", language, n, count));
      auto requesting = frame_request(inputs.fal_key, std::move(request));
      Result<std::string> url = co_await std::move(requesting);
      if (!url) {
        co_return make_error(
            fmt::format("[{}] Frame generation failed for screen {}: {}", language, n, url.error()));
      }
      append_job_log(log, fmt::format("Got frame {}", n));
      append_job_log(log, fmt::format("[{}] Downloading frame {}…", language, n));
      auto downloading = frame_download(std::move(*url));
      Result<std::string> frame = co_await std::move(downloading);
      if (!frame) {
        co_return make_error(fmt::format("[{}] Download failed for frame {}: {}", language, n, frame.error()));
      }

      if (compositing) compositing(true);
      append_job_log(log, fmt::format("[{}] Compositing screenshot {}…", language, n));
      // The frame and screenshot are moved into the screen, and the screen into the lambda below,
      // so none of them may be used after this.
      AiScreen screen{std::move(*frame), language, std::move(*screenshot), play_code, inputs.plan, n};
      // Filled inside the try but read after it, hence the optional.
      std::optional<Result<ComposedScreen>> composed;
      std::exception_ptr failure;
      // A named awaiter: g++ 12 mishandles lambda temporaries inside a co_await.
      auto composing = ui::run_blocking([images, screen = std::move(screen)] {
        return images->compose_ai_screen(screen, SizeWork::Parallel);
      });
      try {
        composed.emplace(co_await std::move(composing));
      } catch (...) {
        // An exception from the composer is kept here and becomes an ordinary error result below
        // instead of escaping the task.
        failure = std::current_exception();
      }
      if (failure) co_return make_error(fmt::format("Thread panic: {}", describe_exception(failure)));
      // With no exception caught, the emplace has run, so the optional surely holds a result,
      // which may still be an error.
      if (!*composed) co_return make_error(composed->error());

      ComposedScreen& done = composed->value();
      for (const ExportedImage& image : done.entries) append_job_log(log, fmt::format("Saved: {}", image.label));
      if (done.preview && preview) preview("/localimg/" + *done.preview);
      // Moves the entries out, so their labels have to be logged before this.
      std::move(done.entries.begin(), done.entries.end(), std::back_inserter(written));
      if (compositing) compositing(false);
    }
  }

  co_return std::move(written);
}

}  // namespace mq
