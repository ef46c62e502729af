// A flat-colour store screenshot: background colour, centred title and subtitle
// (in the built-in font, or shaped in system fonts where it cannot set them;
// wrapped and shrunk to fit), the raw screenshot below them; exported at every
// selected store size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/imaging/caption_text.h"
#include "src/imaging/composed_screen.h"
#include "src/imaging/image.h"
#include "src/imaging/export_plan.h"

namespace mq {

// The inputs of one screen, owned so that the call can run on another thread.
struct ManualScreen {
  std::filesystem::path raw_path;
  std::string title;     // not drawn when empty
  std::string subtitle;  // not drawn when empty
  std::string language;
  std::string play_code;
  ExportPlan plan;
  std::uint32_t screen = 1;  // counting from 1
  Rgba background;
  bool desktop = false;
};

// Black text on a light background (luminance above 128), else white.
Rgba caption_colour(Rgba background);

// Where a raw screenshot of the given size lands on the canvas.
PixelRect manual_screenshot_rect(std::uint32_t width, std::uint32_t height, bool desktop);

// The composed canvas of one screen, before export. Fails, reading nothing, when
// a caption holds a character no installed font can draw or does not fit.
Result<RgbaImage> compose_manual_canvas(const ManualScreen& screen, Font& font);

// A screen composed, its sizes being made in memory; nothing written.
struct MadeScreen {
  std::uint32_t screen = 1;
  std::string language;
  MadeSizes sizes;
};

// The making half of compose_manual_screen: reads the raw file, composes the
// canvas and hands its sizes to the image workers under `turn` (see
// make_store_sizes); writes nothing, and fails as that call fails before its
// first write. Waits for no other image work, so it may run on an image worker.
Result<MadeScreen> make_manual_screen(const ManualScreen& screen, ImageTurn turn = kNoTurn);

// The turn on the image workers for making `screen` (make_manual_screen) when the
// screen's own turn is `turn`: ahead of it by its canvas and, since that sets off
// its sizes, its largest size after it.
ImageTurn manual_screen_turn(const ManualScreen& screen, ImageTurn turn);

// The writing half: what compose_manual_screen gives from there on, except that
// the files are flushed by the caller once its run is over (sync_written_files).
Result<ComposedScreen> write_manual_screen(MadeScreen& made);

// Composes the screen and writes it at every selected store size. Blocking:
// reads the raw file and writes the exports.
Result<ComposedScreen> compose_manual_screen(const ManualScreen& screen,
                                             SizeWork work = SizeWork::Parallel);

}  // namespace mq
