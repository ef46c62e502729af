// Device frames drawn by the image service: finding the flat grey screen in a
// frame and pasting a screenshot into it under the device's bezel and notch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/imaging/composed_screen.h"
#include "src/imaging/image.h"
#include "src/imaging/export_plan.h"

namespace mq {

// Neutral grey: red + green + blue within 273..509 and no two channels 30 or more
// apart. Alpha is not looked at.
bool is_neutral_grey(const std::uint8_t* rgba);

// The frame's grey screen area, or nothing when there is none large enough (at
// least 51 × 51 and more than a twentieth of the frame).
std::optional<PixelRect> detect_screen_rect(const RgbaImage& frame);

// The rectangle used when no screen is found: 55 % × 72 % of the frame, centred.
PixelRect fallback_screen_rect(std::uint32_t width, std::uint32_t height);

// Stretches the screenshot over `rect` and blends it onto the frame, then puts
// back every frame pixel of the rectangle that was not grey. An empty rectangle
// changes nothing.
Status composite_into_frame(RgbaImage& frame, const RgbaImage& screenshot, PixelRect rect);

// The inputs of one screen, owned so that the call can run on another thread.
struct AiScreen {
  std::string frame_bytes;  // the image service's picture, encoded
  std::string language;
  RgbaImage screenshot;
  std::string play_code;
  ExportPlan plan;
  std::uint32_t screen = 1;  // counting from 1
};

// Decodes the frame, finds its screen and composites the screenshot into it, or
// without a screen pastes it over the fallback rectangle; then writes the result
// at every selected store size. Blocking.
Result<ComposedScreen> compose_ai_screen(const AiScreen& screen,
                                         SizeWork work = SizeWork::Parallel);

}  // namespace mq
