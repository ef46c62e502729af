#include "src/imaging/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace mq::lanczos {
namespace {

constexpr double kSupport = 3.0;

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kSupport) return 0.0;
  const double px = std::numbers::pi * x;
  return kSupport * std::sin(px) * std::sin(px / kSupport) / (px * px);
}

// Four lanes of single precision: GCC and Clang turn these into SIMD
// instructions at any optimisation level, which their auto-vectoriser does not
// do for these loops at -O2.
typedef float Lanes __attribute__((vector_size(16)));

typedef std::uint8_t Bytes __attribute__((vector_size(4)));

inline Lanes load4(const std::uint8_t* p) {
  Bytes b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Lanes);
}
inline Lanes load4(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

typedef std::int32_t Ints __attribute__((vector_size(16)));

// Rounds four values to bytes, clamped to 0..255 (NaN gives 0).
inline void store4(Lanes v, std::uint8_t* p) {
  const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Lanes top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  v = v > zero ? v : zero;
  v = v < top ? v : top;
  const Ints i = __builtin_convertvector(v + half, Ints);
  for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(i[c]);
}
inline void store4(const Lanes& v, float* p) { std::memcpy(p, &v, sizeof v); }

inline void store1(float v, std::uint8_t* p) { *p = to_byte(v); }
inline void store1(float v, float* p) { *p = v; }

// Rows: each output pixel is a weighted sum of neighbouring pixels of its row.
template <typename In, typename Out>
std::vector<Out> rows(const In* pixels, std::uint32_t width, std::uint32_t height,
                      int channels, std::uint32_t target_width) {
  const AxisTaps t = taps(width, target_width);
  const std::size_t in_stride = std::size_t{width} * channels;
  const std::size_t out_stride = std::size_t{target_width} * channels;
  std::vector<Out> out(out_stride * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const In* row = pixels + y * in_stride;
    Out* dst = out.data() + y * out_stride;
    for (std::uint32_t x = 0; x < target_width; ++x) {
      const float* w = t.weights.data() + t.offset[x];
      const In* src = row + std::size_t{t.first[x]} * channels;
      if (channels == 4) {
        Lanes acc = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < t.count[x]; ++k) acc += w[k] * load4(src + k * 4);
        store4(acc, dst);
      } else {
        for (int c = 0; c < channels; ++c) {
          float acc = 0.0f;
          for (std::uint32_t k = 0; k < t.count[x]; ++k) acc += w[k] * static_cast<float>(src[k * channels + c]);
          store1(acc, dst + c);
        }
      }
      dst += channels;
    }
  }
  return out;
}

// Columns: each output row is a weighted sum of whole source rows, four values
// at a time along memory.
template <typename In, typename Out>
std::vector<Out> columns(const In* pixels, std::uint32_t width, std::uint32_t height,
                         int channels, std::uint32_t target_height) {
  const AxisTaps t = taps(height, target_height);
  const std::size_t stride = std::size_t{width} * channels;
  const std::size_t vector_end = stride - stride % 4;
  std::vector<Out> out(stride * target_height);
  for (std::uint32_t y = 0; y < target_height; ++y) {
    const float* w = t.weights.data() + t.offset[y];
    const In* base = pixels + std::size_t{t.first[y]} * stride;
    const std::uint32_t n = t.count[y];
    Out* dst = out.data() + y * stride;
    for (std::size_t i = 0; i < vector_end; i += 4) {
      Lanes acc = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < n; ++k) acc += w[k] * load4(base + k * stride + i);
      store4(acc, dst + i);
    }
    for (std::size_t i = vector_end; i < stride; ++i) {
      float acc = 0.0f;
      for (std::uint32_t k = 0; k < n; ++k) acc += w[k] * static_cast<float>(base[k * stride + i]);
      store1(acc, dst + i);
    }
  }
  return out;
}

}  // namespace

AxisTaps taps(std::uint32_t source, std::uint32_t target) {
  AxisTaps t;
  t.first.resize(target);
  t.count.resize(target);
  t.offset.resize(target);
  const double ratio = static_cast<double>(source) / target;
  const double stretch = std::max(ratio, 1.0);
  const double support = kSupport * stretch;
  std::vector<double> w;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * ratio - 0.5;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support)) + 1;
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support)) - 1;
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, source - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, first, source - 1);
    w.clear();
    double sum = 0.0;
    for (std::int64_t s = first; s <= last; ++s) {
      const double v = lanczos3((s - centre) / stretch);
      w.push_back(v);
      sum += v;
    }
    // Near an edge the window is cut short; the weights left are renormalised.
    // A window with no weight at all (only possible when every tap lies on a
    // zero of the filter) falls back to its nearest sample.
    t.first[i] = static_cast<std::uint32_t>(first);
    t.offset[i] = t.weights.size();
    if (std::abs(sum) < 1e-12) {
      const auto nearest =
          std::clamp<std::int64_t>(std::llround(centre), first, last);
      t.first[i] = static_cast<std::uint32_t>(nearest);
      t.count[i] = 1;
      t.weights.push_back(1.0f);
      continue;
    }
    t.count[i] = static_cast<std::uint32_t>(w.size());
    for (double v : w) t.weights.push_back(static_cast<float>(v / sum));
  }
  return t;
}

std::vector<std::uint8_t> resample_rows(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, int channels,
                                        std::uint32_t target_width) {
  return rows<std::uint8_t, std::uint8_t>(pixels, width, height, channels, target_width);
}

std::vector<std::uint8_t> resample_columns(const std::uint8_t* pixels, std::uint32_t width,
                                           std::uint32_t height, int channels,
                                           std::uint32_t target_height) {
  return columns<std::uint8_t, std::uint8_t>(pixels, width, height, channels, target_height);
}

std::vector<std::uint8_t> resample(const std::uint8_t* pixels, std::uint32_t width,
                                   std::uint32_t height, int channels,
                                   std::uint32_t target_width, std::uint32_t target_height) {
  const std::vector<float> mid =
      rows<std::uint8_t, float>(pixels, width, height, channels, target_width);
  return columns<float, std::uint8_t>(mid.data(), target_width, height, channels,
                                      target_height);
}

}  // namespace mq::lanczos
