/*
 * Puts a screenshot into a generated device picture and passes the result to the store-size
 * export. Detection takes the bounding box of grey samples and trims it to lines that are mostly
 * grey; compositing then uses the same grey test pixel by pixel to tell screen from bezel. The
 * frame is changed in place, so its original pixels have to be saved before the overlay and
 * restored after it.
 */
#include "src/imaging/device_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace mq {
namespace {

constexpr double kFullShare = 0.7;
constexpr std::uint32_t kMinSide = 51;

// Borrows the frame, which must outlive it. Callers keep `from` at or below `to`, since the
// unsigned subtraction would otherwise wrap, and keep coordinates inside the frame.
struct GreyCount {
  const RgbaImage& frame;
  bool grey(std::uint32_t x, std::uint32_t y) const { return is_neutral_grey(frame.at(x, y)); }

  // A row (or column) is full when at least 70 % of its every-second samples
  // between `from` and `to` are grey.
  bool row_full(std::uint32_t y, std::uint32_t from, std::uint32_t to) const {
    std::uint32_t n = 0;
    for (std::uint32_t x = from; x <= to; x += 2) n += grey(x, y) ? 1 : 0;
    // The divisor equals the number of samples taken: from 10 to 15 the loop visits 10, 12 and 14,
    // and 5 / 2 + 1 is 3.
    return static_cast<double>(n) / ((to - from) / 2 + 1) >= kFullShare;
  }
  bool column_full(std::uint32_t x, std::uint32_t from, std::uint32_t to) const {
    std::uint32_t n = 0;
    for (std::uint32_t y = from; y <= to; y += 2) n += grey(x, y) ? 1 : 0;
    return static_cast<double>(n) / ((to - from) / 2 + 1) >= kFullShare;
  }
};

// The screenshot stretched over `rect` and blended on top, hiding what is there.
Status paste_into(RgbaImage& frame, const RgbaImage& screenshot, PixelRect rect) {
  if (rect.width == 0 || rect.height == 0) return {};
  MQ_ASSIGN_OR_RETURN(auto resized, resize_lanczos3(screenshot, rect.width, rect.height));
  overlay(frame, resized, rect.x, rect.y);
  return {};
}

}  // namespace

bool is_neutral_grey(const std::uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  const int sum = r + g + b;
  const int spread = std::max({std::abs(r - g), std::abs(r - b), std::abs(g - b)});
  // (128, 128, 128) sums to 384 and passes; white at 765 and black at 0 fail on the sum, and (100,
  // 130, 120) fails on its spread of exactly 30.
  return sum >= 273 && sum <= 509 && spread < 30;
}

std::optional<PixelRect> detect_screen_rect(const RgbaImage& frame) {
  const std::uint32_t W = frame.width;
  const std::uint32_t H = frame.height;
  if (W == 0 || H == 0) return std::nullopt;
  const GreyCount count{frame};

  // The minima start past the far edge and the maxima at 0, so a frame without grey samples fails
  // the check after the loop.
  std::uint32_t min_x = W, min_y = H, max_x = 0, max_y = 0;
  for (std::uint32_t y = 0; y < H; y += 2) {
    for (std::uint32_t x = 0; x < W; x += 2) {
      if (!count.grey(x, y)) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (max_x <= min_x || max_y <= min_y) return std::nullopt;

  // Stray grey outside the screen widens the box, so each side moves inward to its first full
  // line. A side that finds none stays at the edge of the box.
  std::uint32_t top = min_y;
  for (std::uint32_t r = min_y; r <= max_y; ++r) {
    if (count.row_full(r, min_x, max_x)) {
      top = r;
      break;
    }
  }
  std::uint32_t bottom = max_y;
  // Compares before decrementing, so the body runs from max_y down to top inclusive, even when top
  // is 0.
  for (std::uint32_t r = max_y + 1; r-- > top;) {
    if (count.row_full(r, min_x, max_x)) {
      bottom = r;
      break;
    }
  }
  std::uint32_t left = min_x;
  for (std::uint32_t c = min_x; c <= max_x; ++c) {
    // Columns are judged over the trimmed rows only, so rows already cut off above and below do
    // not dilute their share of grey. This is why the rows go first.
    if (count.column_full(c, top, bottom)) {
      left = c;
      break;
    }
  }
  std::uint32_t right = max_x;
  for (std::uint32_t c = max_x + 1; c-- > left;) {
    if (count.column_full(c, top, bottom)) {
      right = c;
      break;
    }
  }
  const std::uint32_t width = right - left;
  const std::uint32_t height = bottom - top;
  if (width < kMinSide || height < kMinSide) return std::nullopt;
  // The products are taken in 64 bits so that large sides cannot overflow. A 1320 × 2868 frame
  // needs more than 189288 pixels of screen.
  if (std::uint64_t{width} * height <= (std::uint64_t{W} * H) / 20) return std::nullopt;
  return PixelRect{left, top, width, height};
}

PixelRect fallback_screen_rect(std::uint32_t width, std::uint32_t height) {
  // Fractions are cut off: 1000 × 2000 gives 550 × 1440 at (225, 280).
  const auto w = static_cast<std::uint32_t>(width * 0.55);
  const auto h = static_cast<std::uint32_t>(height * 0.72);
  return {(width - w) / 2, (height - h) / 2, w, h};
}

Status composite_into_frame(RgbaImage& frame, const RgbaImage& screenshot, PixelRect rect) {
  if (rect.width == 0 || rect.height == 0) return {};
  // Resizing comes before any change to the frame, so a failure here leaves it untouched.
  MQ_ASSIGN_OR_RETURN(auto resized, resize_lanczos3(screenshot, rect.width, rect.height));

  struct Kept {
    std::uint32_t x, y;
    std::uint8_t rgba[4];
  };
  std::vector<Kept> kept;
  // The 64-bit sum cannot wrap, and the limit to the frame's size keeps the reads below inside its
  // pixels.
  const std::uint32_t x_end = std::min<std::uint64_t>(std::uint64_t{rect.x} + rect.width, frame.width);
  const std::uint32_t y_end = std::min<std::uint64_t>(std::uint64_t{rect.y} + rect.height, frame.height);
  for (std::uint32_t y = rect.y; y < y_end; ++y) {
    for (std::uint32_t x = rect.x; x < x_end; ++x) {
      const std::uint8_t* p = frame.at(x, y);
      if (is_neutral_grey(p)) continue;
      Kept k{x, y, {}};
      std::memcpy(k.rgba, p, 4);
      kept.push_back(k);
    }
  }
  overlay(frame, resized, rect.x, rect.y);
  // Copied rather than blended, so the saved pixels return exactly, alpha included, even where the
  // screenshot was opaque.
  for (const Kept& k : kept) std::memcpy(frame.at(k.x, k.y), k.rgba, 4);
  return {};
}

Result<ComposedScreen> compose_ai_screen(const AiScreen& screen, SizeWork work) {
  // Runs ahead of the decode, so rejected codes cost no image work.
  MQ_TRY(check_folder_codes(screen.language, screen.play_code));
  auto frame = decode_image(screen.frame_bytes, "The downloaded frame");
  if (!frame) {
    return make_error(fmt::format("[{}] Failed to decode frame {}: {}", screen.language,
                                  screen.screen, frame.error()));
  }
  Status pasted;
  if (const auto rect = detect_screen_rect(*frame)) {
    pasted = composite_into_frame(*frame, screen.screenshot, *rect);
  } else {
    // No screen was found, so nothing tells bezel from screen: the screenshot
    // goes on top of the fallback rectangle whole. Putting the frame's non-grey
    // pixels back, as for a detected screen, would hide it completely.
    pasted = paste_into(*frame, screen.screenshot,
                        fallback_screen_rect(frame->width, frame->height));
  }
  if (!pasted) {
    return make_error(fmt::format("[{}] Failed to composite image {}: {}", screen.language,
                                  screen.screen, pasted.error()));
  }
  return export_composed(*frame, screen.screen, screen.language, screen.play_code, screen.plan,
                         work);
}

}  // namespace mq
