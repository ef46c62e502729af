#include "src/imaging/shaped_text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "src/core/assets.h"
#include "src/core/text.h"
#include "src/imaging/caption_text.h"

namespace mq {
namespace {

// What every shaped caption of the process shares. Pango's font maps are not
// made for use from several threads at once, and screens are made side by side:
// every call into Pango, cairo or fontconfig holds `mutex`.
struct SystemFonts {
  std::mutex mutex;
  std::optional<Font> builtin;     // for the characters it covers without fontconfig
  FcConfig* config = nullptr;      // the installed fonts and Roboto Bold
  FcCharSet* coverage = nullptr;   // every character some installed font has
  PangoFontMap* map = nullptr;
  bool loaded = false;             // config, coverage and map set up
};

SystemFonts& system_fonts() {
  static SystemFonts* fonts = [] {
    auto* f = new SystemFonts;  // lives as long as the process: threads may draw until exit
    if (auto font = Font::builtin()) f->builtin.emplace(std::move(font).value());
    return f;
  }();
  return *fonts;
}

// The embedded Roboto Bold as a file fontconfig, Pango and cairo can open by
// name: an anonymous memory file, reached through /proc, that stays open for the
// life of the process (and is not passed to children). Empty when it cannot be
// made; the other fonts serve then.
std::string builtin_font_file() {
  const std::string_view bytes = asset("fonts/Roboto-Bold.ttf");
  const int fd = ::memfd_create("Roboto-Bold.ttf", MFD_CLOEXEC);
  if (fd < 0) return {};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return {};
    }
    done += static_cast<std::size_t>(n);
  }
  return fmt::format("/proc/self/fd/{}", fd);
}

void merge_coverage(FcCharSet* into, FcFontSet* set) {
  if (!set) return;
  for (int i = 0; i < set->nfont; ++i) {
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars) {
      FcCharSetMerge(into, chars, nullptr);
    }
  }
}

// Loads the installed fonts on first use; the caller holds the mutex.
void load(SystemFonts& f) {
  if (f.loaded) return;
  f.loaded = true;
  f.config = FcInitLoadConfigAndFonts();
  if (f.config) {
    const std::string roboto = builtin_font_file();
    if (!roboto.empty()) {
      FcConfigAppFontAddFile(f.config, reinterpret_cast<const FcChar8*>(roboto.c_str()));
    }
    f.coverage = FcCharSetCreate();
    merge_coverage(f.coverage, FcConfigGetFonts(f.config, FcSetSystem));
    merge_coverage(f.coverage, FcConfigGetFonts(f.config, FcSetApplication));
  }
  f.map = pango_cairo_font_map_new();
  if (f.config) {
    pango_fc_font_map_set_config(reinterpret_cast<PangoFcFontMap*>(f.map), f.config);
  }
}

bool needs_no_glyph(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return is_unicode_space(c) || u_charType(u) == U_CONTROL_CHAR ||
         u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The fontconfig language of a store language code: Chinese by its script,
// every other code as it is (fontconfig matches "ar-sa" to "ar").
std::string font_language(std::string_view code) {
  if (code.starts_with("zh-Hant") || code == "zh-TW" || code == "zh-HK") return "zh-tw";
  if (code.starts_with("zh")) return "zh-cn";
  return ascii_lower(code);
}

// Line breaks and tabs are spaces in a one-block caption.
std::string one_block(std::string_view text) {
  std::string out = utf8_lossy(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
                  ' ');
  return out;
}

// A Pango layout of the caption; the caller holds the mutex.
class CaptionLayout {
 public:
  CaptionLayout(SystemFonts& f, const ShapedText& t) : text_(one_block(t.text)) {
    PangoContext* context = pango_font_map_create_context(f.map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Grey coverage and unhinted outlines at exact advances: a width measured at
    // one size scales with it, as the built-in font's does.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_language(context, pango_language_from_string(font_language(t.language).c_str()));
    layout_ = pango_layout_new(context);
    g_object_unref(context);

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Roboto");
    pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(font, static_cast<double>(t.em) * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
    pango_layout_set_width(layout_, static_cast<int>(std::min<std::uint32_t>(t.wrap_width, 1u << 20)) * PANGO_SCALE);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_CENTER);
    pango_layout_get_pixel_extents(layout_, &ink_, &logical_);
  }
  CaptionLayout(const CaptionLayout&) = delete;
  CaptionLayout& operator=(const CaptionLayout&) = delete;
  ~CaptionLayout() { g_object_unref(layout_); }

  ShapedExtent extent() const {
    return {static_cast<std::uint32_t>(std::max(0, pango_layout_get_line_count(layout_))),
            static_cast<std::uint32_t>(std::max(0, logical_.width)),
            static_cast<std::uint32_t>(std::max(0, logical_.height)),
            PANGO_PIXELS(pango_layout_get_baseline(layout_))};
  }
  PangoLayout* layout() const { return layout_; }
  const PangoRectangle& ink() const { return ink_; }

 private:
  std::string text_;
  PangoLayout* layout_ = nullptr;
  PangoRectangle ink_{};
  PangoRectangle logical_{};
};

// Blends a premultiplied ARGB32 surface onto the image with its top-left corner
// at (x, y): each channel becomes source + old × (1 − source alpha).
void blend_surface(RgbaImage& image, const unsigned char* data, int stride, int width, int height,
                   std::int64_t x, std::int64_t y) {
  for (int sy = 0; sy < height; ++sy) {
    const std::int64_t py = y + sy;
    if (py < 0 || py >= image.height) continue;
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(sy) * stride);
    for (int sx = 0; sx < width; ++sx) {
      const std::int64_t px = x + sx;
      if (px < 0 || px >= image.width) continue;
      const std::uint32_t p = row[sx];
      const std::uint32_t a = p >> 24;
      if (a == 0) continue;  // nothing drawn here leaves every channel as it is
      const float src[4] = {static_cast<float>((p >> 16) & 0xFF), static_cast<float>((p >> 8) & 0xFF),
                            static_cast<float>(p & 0xFF), static_cast<float>(a)};
      const float keep = 1.0f - static_cast<float>(a) / 255.0f;
      std::uint8_t* pixel = image.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
      for (int ch = 0; ch < 4; ++ch) {
        pixel[ch] = static_cast<std::uint8_t>(std::clamp(src[ch] + pixel[ch] * keep, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace

bool installed_fonts_draw(char32_t c) {
  if (needs_no_glyph(c)) return true;
  SystemFonts& f = system_fonts();
  std::lock_guard lock(f.mutex);
  if (f.builtin && has_glyph(*f.builtin, c)) return true;
  load(f);
  return f.coverage && FcCharSetHasChar(f.coverage, static_cast<FcChar32>(c));
}

std::optional<char32_t> first_undrawable(std::string_view text) {
  for (char32_t c : code_points(text)) {
    if (!installed_fonts_draw(c)) return c;
  }
  return std::nullopt;
}

std::optional<std::string> undrawable_caption(std::string_view language, std::uint32_t screen,
                                              std::string_view title, std::string_view subtitle) {
  for (std::string_view text : {title, subtitle}) {
    if (const auto c = first_undrawable(text)) {
      std::string shown;
      append_utf8(shown, *c);
      const auto v = static_cast<std::uint32_t>(*c);
      return fmt::format(
          "[{}] screen {}: no installed font can draw \u201c{}\u201d (U+{:04X}) \u2014 install a font "
          "for it (e.g. fonts-noto-core)",
          language, screen, shown, v);
    }
  }
  return std::nullopt;
}

ShapedExtent measure_shaped(const ShapedText& text) {
  SystemFonts& f = system_fonts();
  std::lock_guard lock(f.mutex);
  load(f);
  return CaptionLayout(f, text).extent();
}

void draw_shaped(RgbaImage& image, Rgba colour, std::int32_t left, std::int32_t baseline,
                 const ShapedText& text) {
  SystemFonts& f = system_fonts();
  std::lock_guard lock(f.mutex);
  load(f);
  const CaptionLayout laid(f, text);
  const PangoRectangle& ink = laid.ink();
  if (ink.width <= 0 || ink.height <= 0 || ink.width > 1 << 15 || ink.height > 1 << 15) return;
  // Only the ink is drawn, into a surface of its size; the layout's top-left
  // corner lies at (left, baseline − first baseline) on the image.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ink.width, ink.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
  cairo_move_to(cr, -ink.x, -ink.y);
  pango_cairo_show_layout(cr, laid.layout());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const std::int64_t top = std::int64_t{baseline} - laid.extent().baseline;
  blend_surface(image, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                ink.width, ink.height, std::int64_t{left} + ink.x, top + ink.y);
  cairo_surface_destroy(surface);
}

}  // namespace mq
