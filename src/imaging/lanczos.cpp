#include "src/imaging/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if !defined(__SSE2__)
typedef std::uint8_t Bytes __attribute__((vector_size(4)));
#endif

inline Lanes load4(const std::uint8_t* p) {
#if defined(__SSE2__)
  // Widening the four bytes in registers; the generic conversion below becomes
  // four scalar conversions at this instruction level.
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return static_cast<Lanes>(_mm_cvtepi32_ps(wide));
#else
  Bytes b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Lanes);
#endif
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

#if !defined(__SSE2__)
typedef std::int32_t Ints __attribute__((vector_size(16)));
#endif

// Rounds four values to bytes, clamped to 0..255 (NaN gives 0).
inline void store4(Lanes v, std::uint8_t* p) {
  const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const Lanes top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  v = v > zero ? v : zero;
  v = v < top ? v : top;
#if defined(__SSE2__)
  // Truncated to integers as the conversion below does; the values lie in
  // 0..255 already, so the saturating packs keep them as they are.
  const __m128i i = _mm_cvttps_epi32(static_cast<__m128>(v + half));
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
  const std::int32_t word = _mm_cvtsi128_si32(packed);
  std::memcpy(p, &word, sizeof word);
#else
  const Ints i = __builtin_convertvector(v + half, Ints);
  for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(i[c]);
#endif
}
inline void store4(const Lanes& v, float* p) { std::memcpy(p, &v, sizeof v); }

inline void store1(float v, std::uint8_t* p) { *p = to_byte(v); }
inline void store1(float v, float* p) { *p = v; }

// One row: each output pixel is a weighted sum of neighbouring pixels of the row.
// Four-channel pixels whose windows are as long go two at a time: their sums are
// independent, so the processor overlaps them; each sum still runs tap by tap.
template <typename In, typename Out>
void row_pass(const In* row, const AxisTaps& t, int channels, std::uint32_t target_width,
              Out* dst) {
  for (std::uint32_t x = 0; x < target_width;) {
    const float* w = t.weights.data() + t.offset[x];
    const In* src = row + std::size_t{t.first[x]} * channels;
    Out* out = dst + std::size_t{x} * channels;
    if (channels == 4 && x + 1 < target_width && t.count[x] == t.count[x + 1]) {
      const float* w1 = t.weights.data() + t.offset[x + 1];
      const In* src1 = row + std::size_t{t.first[x + 1]} * 4;
      Lanes a0 = {0, 0, 0, 0};
      Lanes a1 = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < t.count[x]; ++k) {
        a0 += w[k] * load4(src + k * 4);
        a1 += w1[k] * load4(src1 + k * 4);
      }
      store4(a0, out);
      store4(a1, out + 4);
      x += 2;
      continue;
    }
    if (channels == 4) {
      Lanes acc = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < t.count[x]; ++k) acc += w[k] * load4(src + k * 4);
      store4(acc, out);
    } else {
      for (int c = 0; c < channels; ++c) {
        float acc = 0.0f;
        for (std::uint32_t k = 0; k < t.count[x]; ++k) acc += w[k] * static_cast<float>(src[k * channels + c]);
        store1(acc, out + c);
      }
    }
    ++x;
  }
}

// One output row of a column pass: the weighted sum of `n` source rows `stride`
// values apart starting at `base`, `length` values long. Sixteen values go at
// once, as four independent sums the processor overlaps, each tap by tap.
template <typename In, typename Out>
void column_pass(const In* base, std::size_t stride, const float* w, std::uint32_t n,
                 std::size_t length, Out* dst) {
  const std::size_t vector_end = length - length % 4;
  std::size_t i = 0;
  for (; i + 16 <= vector_end; i += 16) {
    Lanes a0 = {0, 0, 0, 0};
    Lanes a1 = {0, 0, 0, 0};
    Lanes a2 = {0, 0, 0, 0};
    Lanes a3 = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < n; ++k) {
      const In* p = base + k * stride + i;
      const float wk = w[k];
      a0 += wk * load4(p);
      a1 += wk * load4(p + 4);
      a2 += wk * load4(p + 8);
      a3 += wk * load4(p + 12);
    }
    store4(a0, dst + i);
    store4(a1, dst + i + 4);
    store4(a2, dst + i + 8);
    store4(a3, dst + i + 12);
  }
  for (; i < vector_end; i += 4) {
    Lanes acc = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < n; ++k) acc += w[k] * load4(base + k * stride + i);
    store4(acc, dst + i);
  }
  for (i = vector_end; i < length; ++i) {
    float acc = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k) acc += w[k] * static_cast<float>(base[k * stride + i]);
    store1(acc, dst + i);
  }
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

void resample_rows(const Block& in, std::uint32_t target_width, std::uint8_t* out) {
  const AxisTaps t = taps(in.width, target_width);
  const std::size_t out_stride = std::size_t{target_width} * in.channels;
  for (std::uint32_t y = 0; y < in.height; ++y) {
    row_pass(in.data + y * in.stride, t, in.channels, target_width, out + y * out_stride);
  }
}

void resample_columns(const Block& in, std::uint32_t target_height, std::uint8_t* out) {
  const AxisTaps t = taps(in.height, target_height);
  const std::size_t length = std::size_t{in.width} * in.channels;
  for (std::uint32_t y = 0; y < target_height; ++y) {
    column_pass(in.data + t.first[y] * in.stride, in.stride, t.weights.data() + t.offset[y],
                t.count[y], length, out + y * length);
  }
}

void resample(const Block& in, std::uint32_t target_width, std::uint32_t target_height,
              std::uint8_t* out) {
  // Output rows go in bands; a band needs the row pass of the source rows its
  // taps reach. Those rows are made once each: a band keeps the rows it shares
  // with the one before. The sums are those of a whole-image row pass.
  constexpr std::uint32_t kBand = 64;
  const AxisTaps across = taps(in.width, target_width);
  const AxisTaps down = taps(in.height, target_height);
  const std::size_t length = std::size_t{target_width} * in.channels;
  std::vector<float> mid;
  std::uint32_t have_lo = 0;
  std::uint32_t have_hi = 0;  // source rows [have_lo, have_hi) are in `mid`
  for (std::uint32_t y0 = 0; y0 < target_height; y0 += kBand) {
    const std::uint32_t y1 = std::min(target_height, y0 + kBand);
    std::uint32_t lo = down.first[y0];
    std::uint32_t hi = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      lo = std::min(lo, down.first[y]);
      hi = std::max(hi, down.first[y] + down.count[y]);
    }
    std::uint32_t keep_lo = std::max(lo, have_lo);
    std::uint32_t keep_hi = std::min(hi, have_hi);
    if (lo < have_lo || keep_lo >= keep_hi) keep_lo = keep_hi = lo;
    if (mid.size() < (hi - lo) * length) mid.resize((hi - lo) * length);
    if (keep_lo < keep_hi) {
      std::memmove(mid.data() + (keep_lo - lo) * length, mid.data() + (keep_lo - have_lo) * length,
                   (keep_hi - keep_lo) * length * sizeof(float));
    }
    for (std::uint32_t r = lo; r < hi; ++r) {
      if (r >= keep_lo && r < keep_hi) continue;
      row_pass(in.data + r * in.stride, across, in.channels, target_width,
               mid.data() + (r - lo) * length);
    }
    have_lo = lo;
    have_hi = hi;
    for (std::uint32_t y = y0; y < y1; ++y) {
      column_pass(mid.data() + (down.first[y] - lo) * length, length,
                  down.weights.data() + down.offset[y], down.count[y], length,
                  out + y * length);
    }
  }
}

}  // namespace mq::lanczos
