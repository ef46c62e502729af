// The image layer is built twice: into the static library its own tests link,
// and into its own shared library, "marquelind-imaging.so", linked to libvips,
// Pango, cairo and fontconfig. The program opens that library on the first image
// it makes, so a run that makes none (the MCP server reading a project, a window
// that is only looked at) never loads them.
//
// The library's one entry point hands back the operations the layers above call.
// Everything else they use of this layer is plain data or inline (colours,
// export plans, the folder-code check), and needs no opening.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"
#include "src/core/result.h"
#include "src/imaging/composed_screen.h"
#include "src/imaging/device_frame.h"
#include "src/imaging/image.h"
#include "src/imaging/image_workers.h"
#include "src/imaging/manual_screen.h"
#include "src/imaging/store_export.h"

namespace mq {

struct ImagingModule {
  // As decode_image (image.h).
  Result<RgbaImage> (*decode_image)(std::string_view bytes, std::string_view shown);
  // As encode_png (image.h), for an RGBA image.
  Result<std::string> (*encode_png)(const RgbaImage& image);
  // As undrawable_caption (shaped_text.h).
  std::optional<std::string> (*undrawable_caption)(std::string_view language, std::uint32_t screen,
                                                   std::string_view title,
                                                   std::string_view subtitle);
  // make_manual_screen (manual_screen.h) handed to the image workers under `turn`.
  std::future<Result<MadeScreen>> (*start_manual_screen)(ManualScreen screen, ImageTurn turn);
  // Waits for a screen from start_manual_screen that will not be written: for its
  // making, then for the sizes it handed to the image workers (wait_for_store_sizes);
  // what they made or threw is dropped. Blocking; not for an image worker.
  void (*wait_for_manual_screen)(std::future<Result<MadeScreen>>& made);
  // As write_manual_screen (manual_screen.h).
  Result<ComposedScreen> (*write_manual_screen)(MadeScreen& made);
  // As compose_ai_screen (device_frame.h).
  Result<ComposedScreen> (*compose_ai_screen)(const AiScreen& screen, SizeWork work);
  // As sync_written_files and sync_file_system_of (store_export.h).
  void (*sync_written_files)(const std::vector<ExportedImage>& written);
  void (*sync_file_system_of)(const std::filesystem::path& folder);
};

inline constexpr std::string_view kImagingModuleFile = "marquelind-imaging.so";
inline constexpr std::string_view kImagingModuleEntry = "marquelind_imaging_module";

// The image layer's operations, its library opened on the first call; the error
// reads "Images cannot be made: {why}" with the loader's reason.
inline Result<const ImagingModule*> imaging() {
  auto opened = platform::open_module(kImagingModuleFile, kImagingModuleEntry);
  if (!opened) return make_error("Images cannot be made: " + opened.error());
  return static_cast<const ImagingModule*>(*opened);
}

}  // namespace mq

// The library's entry point, looked up by name.
extern "C" const mq::ImagingModule* marquelind_imaging_module();
