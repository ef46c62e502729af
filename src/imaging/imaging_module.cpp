/*
 * Binds the image layer's functions into one constant table of function pointers, whose address
 * the exported entry point returns. Making a manual screen is queued on the image workers, and the
 * future it returns goes either to writing or to the wait that drops it.
 */
#include "src/imaging/imaging_module.h"

#include "src/imaging/image_workers.h"
#include "src/imaging/manual_screen.h"
#include "src/imaging/shaped_text.h"
#include "src/imaging/store_export.h"

namespace mq {
namespace {

Result<RgbaImage> decode(std::string_view bytes, std::string_view shown) {
  return decode_image(bytes, shown);
}

Result<std::string> encode(const RgbaImage& image) { return encode_png(image); }

std::future<Result<MadeScreen>> start_manual_screen(ManualScreen screen, ImageTurn turn) {
  // Worked out before `screen` is moved into the job. `making` only places this job in the queue;
  // make_manual_screen still gets the screen's own `turn`.
  const ImageTurn making = manual_screen_turn(screen, turn);
  return image_work([screen = std::move(screen), turn] { return make_manual_screen(screen, turn); },
                    making);
}

void wait_for_manual_screen(std::future<Result<MadeScreen>>& made) {
  // get() below empties the future, so a second call returns here.
  if (!made.valid()) return;
  try {
    Result<MadeScreen> screen = made.get();
    if (screen) wait_for_store_sizes(screen->sizes);
  } catch (...) {
    // What the making threw is of no use to a screen that will not be written.
  }
}

// Filled by position: keep the order of ImagingModule's fields.
constexpr ImagingModule kImagingModule{decode,
                                       encode,
                                       undrawable_caption,
                                       start_manual_screen,
                                       wait_for_manual_screen,
                                       write_manual_screen,
                                       compose_ai_screen,
                                       sync_written_files,
                                       sync_file_system_of};

}  // namespace
}  // namespace mq

// C linkage keeps the name unmangled, so it must match kImagingModuleEntry.
extern "C" const mq::ImagingModule* marquelind_imaging_module() { return &mq::kImagingModule; }
