#include "src/imaging/image.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/imaging/lanczos.h"
#include "src/imaging/reduce.h"

namespace mq {
namespace {

// libvips is started once per process, from whichever thread first needs it.
// Its operation cache stays off: every image here is used once, and a cached
// operation would keep a reference to a caller's pixel buffer alive. Each
// operation runs on the calling thread and one helper of libvips: the image
// workers already run one job per core, and libvips' own threads per operation
// on top of them would only take turns with the workers for the same cores.
Status start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("marquelind") == 0) {
      vips_cache_set_max(0);
      vips_concurrency_set(1);
      started = true;
    }
  });
  if (!started) return make_error("the image library could not be started");
  return {};
}

// The error libvips recorded for this failure, without its trailing line break.
std::string vips_failure() {
  char* text = vips_error_buffer_copy();
  std::string out = text ? std::string(trim(text)) : std::string();
  g_free(text);
  if (out.empty()) out = "the image library reported an error";
  // libvips ends every line with a break; several lines become one.
  return replace_all(out, "\n", "; ");
}

// Owns one reference to a VipsImage.
class Vips {
 public:
  Vips() = default;
  explicit Vips(VipsImage* image) : image_(image) {}
  Vips(const Vips&) = delete;
  Vips& operator=(const Vips&) = delete;
  Vips(Vips&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  Vips& operator=(Vips&& other) noexcept {
    std::swap(image_, other.image_);
    return *this;
  }
  ~Vips() {
    if (image_) g_object_unref(image_);
  }

  VipsImage* get() const { return image_; }
  VipsImage** out() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
    return &image_;
  }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  VipsImage* image_ = nullptr;
};

// Wraps a pixel buffer without copying it; the buffer must outlive the result.
template <int Channels>
Result<Vips> wrap(const PixelImage<Channels>& image) {
  if (image.empty()) return make_error("the image has no pixels");
  Vips raw(vips_image_new_from_memory(image.pixels.data(), image.pixels.size(),
                                      static_cast<int>(image.width),
                                      static_cast<int>(image.height), Channels,
                                      VIPS_FORMAT_UCHAR));
  if (!raw) return make_error(vips_failure());
  Vips typed;
  if (vips_copy(raw.get(), typed.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) {
    return make_error(vips_failure());
  }
  return typed;
}

// The Lanczos3 reduction (reduce.h) gives what libvips' gave, which refused
// factors above about 333 (its kernel held at most 2000 taps); a larger shrink is
// resampled here instead, as it always was.
constexpr double kMaxReduceFactor = 300.0;

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Evaluates the pipeline ending in `image` on this thread alone, a band of rows
// at a time from the top, straight into the result's buffer. Decoding is serial
// anyway, and libvips' worker threads can let a loader's failure on damaged data
// go unreported, which would pass a partly grey picture as fine; a reduction runs
// on an image worker, beside one per core already.
Result<RgbaImage> to_rgba_here(const Vips& image) {
  constexpr int kBand = 256;
  VipsImage* v = image.get();
  if (vips_image_get_bands(v) != 4 || vips_image_get_format(v) != VIPS_FORMAT_UCHAR) {
    return make_error("unexpected pixel layout");
  }
  const int width = vips_image_get_width(v);
  const int height = vips_image_get_height(v);
  RgbaImage out;
  try {
    out = RgbaImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  } catch (const std::bad_alloc&) {
    return make_error(fmt::format("not enough memory for a {}×{} image", width, height));
  }
  VipsRegion* region = vips_region_new(v);
  if (!region) return make_error(vips_failure());
  int failed = 0;
  for (int top = 0; top < height && !failed; top += kBand) {
    VipsRect band{0, top, width, std::min(kBand, height - top)};
    failed = vips_region_prepare(region, &band);
    for (int y = top; !failed && y < top + band.height; ++y) {
      std::memcpy(out.at(0, static_cast<std::uint32_t>(y)), VIPS_REGION_ADDR(region, 0, y),
                  out.stride());
    }
  }
  g_object_unref(region);
  if (failed) return make_error(vips_failure());
  return out;
}

// Any decoded image as 8-bit sRGB plus alpha.
Result<Vips> as_rgba8(Vips image) {
  Vips next;
  if (vips_colourspace_issupported(image.get()) &&
      vips_image_guess_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB) {
    if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr)) {
      return make_error(vips_failure());
    }
    image = std::move(next);
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.get(), next.out(), nullptr)) return make_error(vips_failure());
    image = std::move(next);
  }
  int bands = vips_image_get_bands(image.get());
  if (bands == 1 || bands == 2) {
    // Grey that the colour conversion left alone: grey into red, green and blue.
    Vips grey, alpha;
    if (vips_extract_band(image.get(), grey.out(), 0, nullptr)) return make_error(vips_failure());
    VipsImage* parts[4] = {grey.get(), grey.get(), grey.get(), nullptr};
    int n = 3;
    if (bands == 2) {
      if (vips_extract_band(image.get(), alpha.out(), 1, nullptr)) {
        return make_error(vips_failure());
      }
      parts[n++] = alpha.get();
    }
    if (vips_bandjoin(parts, next.out(), n, nullptr)) return make_error(vips_failure());
    image = std::move(next);
    bands = n;
  }
  if (bands == 3) {
    if (vips_bandjoin_const1(image.get(), next.out(), 255.0, nullptr)) {
      return make_error(vips_failure());
    }
    image = std::move(next);
  } else if (bands > 4) {
    if (vips_extract_band(image.get(), next.out(), 0, "n", 4, nullptr)) {
      return make_error(vips_failure());
    }
    image = std::move(next);
  }
  return image;
}

template <int Channels>
Result<std::string> encode(const PixelImage<Channels>& image) {
  MQ_TRY(start_vips());
  MQ_ASSIGN_OR_RETURN(auto wrapped, wrap(image));
  void* buffer = nullptr;
  std::size_t length = 0;
  if (vips_pngsave_buffer(wrapped.get(), &buffer, &length, nullptr)) {
    return make_error(vips_failure());
  }
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

}  // namespace

RgbaImage filled_image(std::uint32_t width, std::uint32_t height, Rgba colour) {
  RgbaImage image(width, height);
  const std::uint8_t px[4] = {colour.r, colour.g, colour.b, colour.a};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::memcpy(&image.pixels[i], px, 4);
  return image;
}

Status check_decoded_size(std::uint32_t width, std::uint32_t height, std::string_view shown) {
  if (std::uint64_t{width} * height > kMaxDecodedPixels || width > kMaxDecodedSide ||
      height > kMaxDecodedSide) {
    return make_error(fmt::format("{} is {}×{} pixels; at most 50 megapixels", shown, width, height));
  }
  return {};
}

Result<RgbaImage> decode_image(std::string_view bytes, std::string_view shown) {
  MQ_TRY(start_vips());
  if (bytes.empty()) return make_error("the image data is empty");
  // Opening reads the header only; the pixels are decoded when they are copied out
  // below, after the size has been checked.
  // Truncated or damaged data is an error rather than a partly grey picture.
  Vips loaded(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                         VIPS_FAIL_ON_ERROR, "access",
                                         VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!loaded) return make_error(vips_failure());
  MQ_TRY(check_decoded_size(static_cast<std::uint32_t>(vips_image_get_width(loaded.get())),
                            static_cast<std::uint32_t>(vips_image_get_height(loaded.get())), shown));
  MQ_ASSIGN_OR_RETURN(auto rgba, as_rgba8(std::move(loaded)));
  return to_rgba_here(rgba);
}

Result<RgbaImage> resize_lanczos3(const RgbaImage& image, std::uint32_t width,
                                  std::uint32_t height) {
  return resize_region_lanczos3(image, PixelRect{0, 0, image.width, image.height}, width,
                                height);
}

Result<RgbaImage> resize_region_lanczos3(const RgbaImage& image, PixelRect region,
                                         std::uint32_t width, std::uint32_t height) {
  if (image.empty() || region.width == 0 || region.height == 0) {
    return make_error("cannot resize an image without pixels");
  }
  if (width == 0 || height == 0) return make_error("cannot resize an image to no pixels");
  if (region.x > image.width || region.width > image.width - region.x ||
      region.y > image.height || region.height > image.height - region.y) {
    return make_error("the region lies outside the image");
  }
  if (region.width == width && region.height == height) return crop(image, region);

  const bool shrink_x = width < region.width;
  const bool shrink_y = height < region.height;
  const double factor_x = static_cast<double>(region.width) / width;
  const double factor_y = static_cast<double>(region.height) / height;
  // The own Lanczos3 reads the region in place.
  const lanczos::Block source{image.at(region.x, region.y), region.width, region.height,
                              image.stride(), 4};
  if (factor_x > kMaxReduceFactor || factor_y > kMaxReduceFactor) {
    // Beyond the reduction's reach: both axes go through the own Lanczos3, the one that
    // shrinks more first so that the intermediate stays small.
    RgbaImage out(width, height);
    if (factor_x >= factor_y) {
      lanczos::resample(source, width, height, out.pixels.data());
    } else {
      std::vector<std::uint8_t> tall(std::size_t{region.width} * height * 4);
      lanczos::resample_columns(source, height, tall.data());
      lanczos::resample_rows({tall.data(), region.width, height, std::size_t{region.width} * 4, 4},
                             width, out.pixels.data());
    }
    return out;
  }
  if (!shrink_x && !shrink_y) {
    RgbaImage out(width, height);
    if (width == region.width) {
      lanczos::resample_columns(source, height, out.pixels.data());
    } else if (height == region.height) {
      lanczos::resample_rows(source, width, out.pixels.data());
    } else {
      lanczos::resample(source, width, height, out.pixels.data());
    }
    return out;
  }

  // The shrinking axes go through the Lanczos3 reduction (reduce.h), reading the
  // region in place; a growing axis, if any, follows on the smaller result.
  RgbaImage reduced;
  if (shrink_x) {
    RgbaImage across(lanczos::reduced_side(region.width, factor_x), region.height);
    lanczos::reduce_rows(source, factor_x, across.pixels.data());
    if (shrink_y) {
      reduced = RgbaImage(across.width, lanczos::reduced_side(across.height, factor_y));
      lanczos::reduce_columns(
          {across.pixels.data(), across.width, across.height, across.stride(), 4}, factor_y,
          reduced.pixels.data());
    } else {
      reduced = std::move(across);
    }
  } else {
    reduced = RgbaImage(region.width, lanczos::reduced_side(region.height, factor_y));
    lanczos::reduce_columns(source, factor_y, reduced.pixels.data());
  }
  if ((shrink_x && reduced.width != width) || (shrink_y && reduced.height != height)) {
    return make_error("the reduction gave another size than asked for");
  }
  const lanczos::Block small{reduced.pixels.data(), reduced.width, reduced.height,
                             reduced.stride(), 4};
  if (!shrink_x && width != reduced.width) {
    RgbaImage out(width, height);
    lanczos::resample_rows(small, width, out.pixels.data());
    return out;
  }
  if (!shrink_y && height != reduced.height) {
    RgbaImage out(width, height);
    lanczos::resample_columns(small, height, out.pixels.data());
    return out;
  }
  return reduced;
}

RgbaImage crop(const RgbaImage& image, PixelRect rect) {
  const std::uint32_t x = std::min(rect.x, image.width);
  const std::uint32_t y = std::min(rect.y, image.height);
  const std::uint32_t w = std::min(rect.width, image.width - x);
  const std::uint32_t h = std::min(rect.height, image.height - y);
  RgbaImage out(w, h);
  // A crop with no pixels has no buffer to copy into: memcpy is not given its null pointer.
  if (out.pixels.empty()) return out;
  for (std::uint32_t row = 0; row < h; ++row) {
    std::memcpy(out.at(0, row), image.at(x, y + row), out.stride());
  }
  return out;
}

void overlay(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y) {
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + top.width, bottom.width);
  const std::int64_t y1 = std::min<std::int64_t>(y + top.height, bottom.height);
  for (std::int64_t by = y0; by < y1; ++by) {
    for (std::int64_t bx = x0; bx < x1; ++bx) {
      const std::uint8_t* fg = top.at(static_cast<std::uint32_t>(bx - x),
                                      static_cast<std::uint32_t>(by - y));
      std::uint8_t* bg = bottom.at(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by));
      if (fg[3] == 0) continue;
      if (fg[3] == 255) {
        std::memcpy(bg, fg, 4);
        continue;
      }
      // Straight-alpha "over", rounded to the nearest value so that an opaque
      // canvas stays opaque.
      const float fa = fg[3] / 255.0f;
      const float ba = bg[3] / 255.0f;
      const float out_a = fa + ba - fa * ba;
      for (int c = 0; c < 3; ++c) {
        const float premultiplied = fg[c] * fa + bg[c] * ba * (1.0f - fa);
        bg[c] = to_byte(premultiplied / out_a);
      }
      bg[3] = to_byte(255.0f * out_a);
    }
  }
}

Result<std::string> encode_png(const RgbaImage& image) { return encode(image); }
Result<std::string> encode_png(const RgbImage& image) { return encode(image); }

}  // namespace mq
