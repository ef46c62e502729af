/*
 * Lays a caption pair and a raw screenshot over a flat background on a fixed-size canvas, then
 * turns that canvas into the store sizes. Two routes share the same canvas step: one call composes
 * and exports, while the split route makes the sizes in memory first and writes them in a later
 * call. The `desktop` flag picks both the layout and the placement rule, so the two must agree on
 * canvas size. Failures travel back as error results whose texts name the screen, except those
 * passed on unchanged from the folder code check and the export.
 */
#include "src/imaging/manual_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/imaging/caption_block.h"
#include "src/imaging/shaped_text.h"

namespace mq {
namespace {

// Sizes and tops are in canvas pixels. The text sizes are where fitting starts, and the tops hold
// while the captions above take one line.
struct Layout {
  std::uint32_t width;
  std::uint32_t height;
  float title_size;
  std::int32_t title_top;
  float subtitle_size;
  std::int32_t subtitle_top;
};

// Initialised by position, so the values must follow the field order of Layout.
constexpr Layout kMobile{1290, 2796, 120.0f, 200, 60.0f, 350};
constexpr Layout kDesktop{2560, 1600, 110.0f, 90, 56.0f, 230};

// The desktop screenshot is fitted, aspect kept, into the canvas less 400 in
// width and 480 in height, and offset by 200 and 360.
constexpr std::uint32_t kDesktopBoxWidth = 2160;
constexpr std::uint32_t kDesktopBoxHeight = 1120;
constexpr std::uint32_t kDesktopBoxLeft = 200;
// The box ends at 360 + 1120 = 1480, which leaves 120 of the 1600 rows free below it.
constexpr std::uint32_t kDesktopBoxTop = 360;
// The most lines a caption wraps into before it is made smaller.
constexpr std::uint32_t kTitleLines = 2;
constexpr std::uint32_t kSubtitleLines = 3;
// The mobile screenshot ends this far above the bottom edge.
constexpr std::uint32_t kMobileBottomMargin = 150;

std::uint32_t fitted_side(std::uint32_t side, double scale) {
  const double v = std::trunc(side * scale);
  // Written as a negation so that NaN also gives 1: a 0 × 0 image has an infinite scale, and 0 ×
  // infinity is NaN.
  if (!(v >= 1.0)) return 1;
  // Converting a double beyond the target's range is undefined behaviour, so the limit is applied
  // before the cast.
  if (v >= std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The caption fitted to the canvas; the error names the screen and the caption.
Result<FittedCaption> fit(const ManualScreen& screen, Font& font, std::string_view text, float size,
                          std::uint32_t max_lines, std::uint32_t width, std::string_view which) {
  auto fitted = fit_caption(font, {text, screen.language, size, max_lines, width});
  if (!fitted) {
    return make_error(fmt::format("[{}] screen {}: the {} {} — shorten it", screen.language,
                                  screen.screen, which, fitted.error()));
  }
  return fitted;
}

}  // namespace

Rgba caption_colour(Rgba background) {
  // Alpha plays no part. Pure green gives about 182 and gets black text, pure red about 54 and
  // gets white.
  const float luminance = 0.2126f * background.r + 0.7152f * background.g + 0.0722f * background.b;
  return luminance > 128.0f ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

// On mobile the raw size is ignored: the screenshot is stretched to one fixed rectangle whatever
// its aspect. On desktop the aspect is kept up to truncation, and small images are enlarged.
PixelRect manual_screenshot_rect(std::uint32_t width, std::uint32_t height, bool desktop) {
  if (!desktop) {
    // 1290 × 0.7 is 902.999… in double precision: 902, not 903.
    const auto w = static_cast<std::uint32_t>(kMobile.width * 0.7);
    const auto h = static_cast<std::uint32_t>(w * 2.16);
    // With w = 902 and h = 1948 this is x = 194, y = 698.
    return {(kMobile.width - w) / 2, kMobile.height - h - kMobileBottomMargin, w, h};
  }
  const double across = static_cast<double>(kDesktopBoxWidth) / width;
  const double down = static_cast<double>(kDesktopBoxHeight) / height;
  // The smaller ratio makes both sides fit. A 4320 × 1120 image has ratios 0.5 and 1, so it
  // becomes 2160 × 560 at x = 200, y = 640.
  const double s = std::isnan(down) ? across : std::min(across, down);
  const std::uint32_t w = fitted_side(width, s);
  const std::uint32_t h = fitted_side(height, s);
  // Unsigned halving as the layout asks; a side larger than the box cannot occur.
  return {(kDesktopBoxWidth - w) / 2 + kDesktopBoxLeft, (kDesktopBoxHeight - h) / 2 + kDesktopBoxTop,
          w, h};
}

Result<RgbaImage> compose_manual_canvas(const ManualScreen& screen, Font& font) {
  // A caption that would come out as empty boxes fails before anything is read.
  if (auto undrawable = undrawable_caption(screen.language, screen.screen, screen.title, screen.subtitle)) {
    return make_error(std::move(*undrawable));
  }
  const Layout& layout = screen.desktop ? kDesktop : kMobile;
  // Both captions are fitted before the raw file is read, so text that is too long costs no file
  // access or decoding.
  MQ_ASSIGN_OR_RETURN(auto title, fit(screen, font, screen.title, layout.title_size, kTitleLines,
                                      layout.width, "title"));
  MQ_ASSIGN_OR_RETURN(auto subtitle, fit(screen, font, screen.subtitle, layout.subtitle_size,
                                         kSubtitleLines, layout.width, "subtitle"));
  auto bytes = read_file_or_error(screen.raw_path, kImageFileCap);
  if (!bytes) {
    return make_error(fmt::format("Failed to read image {}: {}", screen.screen, bytes.error()));
  }
  auto raw = decode_image(*bytes, path_text(screen.raw_path));
  if (!raw) {
    return make_error(fmt::format("Failed to decode image {}: {}", screen.screen, raw.error()));
  }
  RgbaImage canvas = filled_image(layout.width, layout.height, screen.background);
  const Rgba text = caption_colour(screen.background);
  // Lines past a caption's first push what lies below it down by their height.
  const auto title_extra = static_cast<std::int32_t>(std::min<std::uint32_t>(title.extra_height, layout.height));
  // Capping at the canvas height keeps the casts and the sums below within range, however tall a
  // caption is.
  const auto subtitle_extra =
      static_cast<std::int32_t>(std::min<std::uint32_t>(subtitle.extra_height, layout.height));
  draw_caption(canvas, font, title, layout.title_top, text);
  // Only the title's extra lines move the subtitle; its own move just the screenshot.
  draw_caption(canvas, font, subtitle, layout.subtitle_top + title_extra, text);

  const PixelRect place = manual_screenshot_rect(raw->width, raw->height, screen.desktop);
  auto resized = resize_lanczos3(*raw, place.width, place.height);
  if (!resized) {
    return make_error(fmt::format("Failed to resize image {}: {}", screen.screen, resized.error()));
  }
  // Drawn last, so it lies over the captions wherever they meet. It moves down without shrinking:
  // on mobile its lower edge passes the canvas bottom once the two extras exceed 150.
  overlay(canvas, *resized, place.x, std::int64_t{place.y} + title_extra + subtitle_extra);
  return canvas;
}

Result<ComposedScreen> compose_manual_screen(const ManualScreen& screen, SizeWork work) {
  // Checked first, so a bad code fails before the font is loaded or the canvas composed.
  MQ_TRY(check_folder_codes(screen.language, screen.play_code));
  auto font = Font::builtin();
  if (!font) return make_error(fmt::format("The built-in font could not be read: {}", font.error()));
  MQ_ASSIGN_OR_RETURN(auto canvas, compose_manual_canvas(screen, *font));
  return export_composed(canvas, screen.screen, screen.language, screen.play_code, screen.plan,
                         work);
}

Result<MadeScreen> make_manual_screen(const ManualScreen& screen, ImageTurn turn) {
  MQ_TRY(check_folder_codes(screen.language, screen.play_code));
  auto font = Font::builtin();
  if (!font) return make_error(fmt::format("The built-in font could not be read: {}", font.error()));
  MQ_ASSIGN_OR_RETURN(auto canvas, compose_manual_canvas(screen, *font));
  // The sizes' jobs share the canvas; it goes when the last of them is done.
  auto shared = std::make_shared<const RgbaImage>(std::move(canvas));
  auto sizes = make_store_sizes(std::move(shared), screen.screen, screen.language, screen.play_code,
                                screen.plan, turn);
  if (!sizes) return make_error(resize_failure_text(screen.language, screen.screen, sizes.error()));
  // The screen number and language travel along because the writing half no longer has the
  // ManualScreen and needs them for its error text.
  return MadeScreen{screen.screen, screen.language, std::move(sizes).value()};
}

ImageTurn manual_screen_turn(const ManualScreen& screen, ImageTurn turn) {
  const Layout& layout = screen.desktop ? kDesktop : kMobile;
  // The canvas area comes from the layout alone, 1290 × 2796 = 3,606,840 pixels on mobile, so a
  // turn can be worked out before the raw file is opened.
  const ScreenWork work =
      screen_work(screen.screen, std::uint64_t{layout.width} * layout.height, screen.plan);
  return turn_ahead(turn, work.canvas + work.largest_size, work.all);
}

Result<ComposedScreen> write_manual_screen(MadeScreen& made) {
  auto entries = write_store_sizes(made.sizes);
  if (!entries) return make_error(resize_failure_text(made.language, made.screen, entries.error()));
  ComposedScreen out;
  // The preview must be taken before the next line moves the entries away.
  out.preview = preview_text(*entries);
  out.entries = std::move(entries).value();
  return out;
}

}  // namespace mq
