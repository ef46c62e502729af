#include "src/imaging/reduce.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mq::lanczos {
namespace {

// Sub-pixel positions per pixel of the coefficient tables; one table more, so
// that a position rounded up to the next pixel has one too.
constexpr int kPositions = 64;
constexpr int kTables = kPositions + 1;
// The fixed point of the 32-bit sums: 12 fractional bits.
constexpr int kSumShift = 12;
constexpr int kSumScale = 1 << kSumShift;
// The 16-bit sums of the vertical pass: 6 fractional bits, in passes of five
// taps, at most ten passes; a longer kernel takes the 32-bit sums.
constexpr int kShortScale = 64;
constexpr int kShortShift = 6;
constexpr int kMostShortTaps = 50;
constexpr double kPi = std::numbers::pi;

// The kernel's length for a shrink: three lobes each side, widened by the shrink.
int kernel_points(double shrink) { return static_cast<int>(2 * std::rint(3 * shrink) + 1); }

// The Lanczos3 weights of the kernel's points for a sample `x` (0 to 1) of the
// way past a pixel, normalised to sum 1. The expressions and their order are the
// library's, so that the doubles are its very doubles.
void make_mask(double* c, double shrink, double x) {
  const int n_points = kernel_points(shrink);
  const double half = x + n_points / 2.0 - 1;
  double sum = 0;
  for (int i = 0; i < n_points; i++) {
    const double xp = (i - half) / shrink;
    double l;
    if (xp == 0.0) {
      l = 1.0;
    } else if (xp < -3 || xp > 3) {
      l = 0.0;
    } else {
      l = 3.0 * std::sin(kPi * xp) * std::sin(kPi * xp / 3.0) / (kPi * kPi * xp * xp);
    }
    c[i] = l;
    sum += l;
  }
  for (int i = 0; i < n_points; i++) c[i] /= sum;
}

// Weights to integers of `scale` per unit whose sum is the rounded sum of the
// weights: the scale is searched for, and what is still off is spread from the
// first weight on.
void to_fixed_point(const double* in, int* out, int n, int scale) {
  double fsum = 0.0;
  for (int i = 0; i < n; i++) fsum += in[i];
  const int target = static_cast<int>(std::rint(fsum * scale));
  double high = scale + (n + 1) / 2;
  double low = scale - (n + 1) / 2;
  int sum = 0;
  do {
    const double guess = (high + low) / 2.0;
    for (int i = 0; i < n; i++) out[i] = static_cast<int>(std::rint(in[i] * guess));
    sum = 0;
    for (int i = 0; i < n; i++) sum += out[i];
    if (sum == target) break;
    if (sum < target) low = guess;
    if (sum > target) high = guess;
  } while (high - low > 0.01);
  if (sum != target) {
    const int each_error = (target - sum) / n;
    const int extra_error = (target - sum) % n;
    const int direction = extra_error > 0 ? 1 : -1;
    const int n_elements = std::abs(extra_error);
    for (int i = 0; i < n; i++) out[i] += each_error;
    for (int i = 0; i < n_elements; i++) out[i] += direction;
  }
}

// One axis's reduction: the kernel, where the first output sample lies, and the
// integer weights of every sub-pixel position.
struct Axis {
  int points = 1;
  int before = 0;     // points of the kernel before the sample's own pixel
  double offset = 0;  // how far the origin moves in, to share dropped samples
  std::uint32_t out = 0;
  std::vector<int> weights;  // kTables × points

  const int* table(int position) const {
    return weights.data() + static_cast<std::size_t>(position) * static_cast<std::size_t>(points);
  }
};

// `short_weights`: weights of the 16-bit sums (6 fractional bits, summing to
// 64), else of the 32-bit ones (12 fractional bits, truncated).
Axis make_axis(std::uint32_t side, double shrink, bool short_weights) {
  Axis a;
  a.out = reduced_side(side, shrink);
  const double extra_pixels = a.out * shrink - side;
  a.offset = (1 + extra_pixels) / 2.0 - 1;
  a.points = kernel_points(shrink);
  a.before = static_cast<int>(std::ceil(a.points / 2.0)) - 1;
  a.weights.resize(static_cast<std::size_t>(kTables) * static_cast<std::size_t>(a.points));
  std::vector<double> mask(static_cast<std::size_t>(a.points));
  for (int t = 0; t < kTables; t++) {
    make_mask(mask.data(), shrink, static_cast<float>(t) / kPositions);
    int* w = a.weights.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(a.points);
    if (short_weights) {
      to_fixed_point(mask.data(), w, a.points, kShortScale);
    } else {
      // Truncated toward zero, as an assignment of the double to int truncates.
      for (int i = 0; i < a.points; i++)
        w[i] = static_cast<int>(mask[static_cast<std::size_t>(i)] * kSumScale);
    }
  }
  return a;
}

// A sample position: the pixel it starts from and its sub-pixel table.
struct Position {
  int pixel;
  int table;
};

Position position_of(double at) {
  const int pixel = static_cast<int>(at);
  const int twice = static_cast<int>(at * kPositions * 2);
  const int fraction = twice & (kPositions * 2 - 1);
  return {pixel, (fraction + 1) >> 1};
}

std::uint8_t from_long_sum(int sum) {
  return static_cast<std::uint8_t>(std::clamp((sum + (kSumScale >> 1)) >> kSumShift, 0, 255));
}

// The 16-bit steps of the short vertical sums: a product keeps its low 16 bits
// and each addition saturates.
std::int16_t short_product(int value, int weight) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value * weight));
}
std::int16_t short_add(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
}

// One output pixel of a row: the 32-bit sum per channel of `points` pixels from
// `first` (an index that may lie off either end, which reads the end pixel).
void row_pixel(const std::uint8_t* row, std::uint32_t width, int channels, int first, const int* w,
               int points, std::uint8_t* out) {
  const int last = static_cast<int>(width) - 1;
  for (int z = 0; z < channels; z++) {
    int sum = 0;
    for (int i = 0; i < points; i++) {
      const int x = std::clamp(first + i, 0, last);
      sum += w[i] * row[static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) +
                        static_cast<std::size_t>(z)];
    }
    out[z] = from_long_sum(sum);
  }
}

#if defined(__SSE2__)
// The weights of every table two points to a lane, as the four-channel row
// pixels multiply them: [w0 w1] [w2 w3] … (a last odd point paired with 0), each
// pair in all four lanes.
struct alignas(16) PairedWeights {
  std::int32_t lanes[4];
};

std::vector<PairedWeights> paired_weights(const Axis& axis) {
  const int pairs = (axis.points + 1) / 2;
  std::vector<PairedWeights> out(static_cast<std::size_t>(kTables) *
                                 static_cast<std::size_t>(pairs));
  for (int t = 0; t < kTables; ++t) {
    const int* w = axis.table(t);
    for (int k = 0; k < pairs; ++k) {
      const int second = 2 * k + 1 < axis.points ? w[2 * k + 1] : 0;
      const auto lane = (static_cast<std::uint32_t>(second) << 16) |
                        (static_cast<std::uint32_t>(w[2 * k]) & 0xFFFF);
      PairedWeights& pair = out[static_cast<std::size_t>(t * pairs + k)];
      for (std::int32_t& l : pair.lanes) l = static_cast<std::int32_t>(lane);
    }
  }
  return out;
}

// The same for four channels whose points all lie in the row: two points at a
// time, each channel's pair multiplied and added in one step (exact: 16-bit
// operands, 32-bit sums). `p` is the first point's pixel.
void row_pixel_rgba(const std::uint8_t* p, const PairedWeights* pairs, int points,
                    std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_setzero_si128();
  int i = 0;
  for (; i + 1 < points; i += 2, p += 8, ++pairs) {
    const __m128i two =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    // [a0 b0 a1 b1 a2 b2 a3 b3] for pixels a and b, channels 0–3.
    const __m128i both = _mm_unpacklo_epi16(two, _mm_unpackhi_epi64(two, two));
    sum = _mm_add_epi32(
        sum, _mm_madd_epi16(both, _mm_load_si128(reinterpret_cast<const __m128i*>(pairs->lanes))));
  }
  if (i < points) {
    std::uint32_t last;
    std::memcpy(&last, p, 4);
    const __m128i one = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), zero);
    sum = _mm_add_epi32(
        sum, _mm_madd_epi16(_mm_unpacklo_epi16(one, zero),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(pairs->lanes))));
  }
  sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kSumScale >> 1)), kSumShift);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
  const int packed = _mm_cvtsi128_si32(bytes);
  std::memcpy(out, &packed, 4);
}
#endif

}  // namespace

std::uint32_t reduced_side(std::uint32_t side, double factor) {
  return static_cast<std::uint32_t>(static_cast<int>(static_cast<double>(side) / factor + 0.5));
}

void reduce_rows(const Block& in, double factor, std::uint8_t* out) {
  const Axis axis = make_axis(in.width, factor, false);
  // Every row samples at the same positions: worked out once.
  std::vector<Position> at(axis.out);
  double x = 0.5 * factor - 0.5 - axis.offset;
  for (std::uint32_t i = 0; i < axis.out; ++i, x += factor) {
    at[i] = position_of(x);
    at[i].pixel -= axis.before;
  }
  const auto channels = static_cast<std::size_t>(in.channels);
#if defined(__SSE2__)
  const std::vector<PairedWeights> pairs = paired_weights(axis);
  const std::size_t pairs_per_table = static_cast<std::size_t>((axis.points + 1) / 2);
#endif
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* row = in.data + y * in.stride;
    std::uint8_t* q = out + std::size_t{y} * axis.out * channels;
    for (std::uint32_t i = 0; i < axis.out; ++i, q += channels) {
      const int first = at[i].pixel;
      const int* w = axis.table(at[i].table);
#if defined(__SSE2__)
      if (in.channels == 4 && first >= 0 && first + axis.points <= static_cast<int>(in.width)) {
        row_pixel_rgba(row + static_cast<std::size_t>(first) * 4,
                       pairs.data() + static_cast<std::size_t>(at[i].table) * pairs_per_table,
                       axis.points, q);
        continue;
      }
#endif
      row_pixel(row, in.width, in.channels, first, w, axis.points, q);
    }
  }
}

void reduce_columns(const Block& in, double factor, std::uint8_t* out) {
  const bool short_sums = kernel_points(factor) <= kMostShortTaps;
  const Axis axis = make_axis(in.height, factor, short_sums);
  const std::size_t elements = std::size_t{in.width} * static_cast<std::size_t>(in.channels);
  const int last = static_cast<int>(in.height) - 1;
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(axis.points));
  // The positions restart from the top of each band of 256 output rows, as the
  // library's, which was asked for the rows a band at a time, worked them out.
  constexpr std::uint32_t kBand = 256;
  for (std::uint32_t top = 0; top < axis.out; top += kBand) {
    double y = (top + 0.5) * factor - 0.5 - axis.offset;
    const std::uint32_t end = std::min(axis.out, top + kBand);
    for (std::uint32_t r = top; r < end; ++r, y += factor) {
      const Position p = position_of(y);
      const int* w = axis.table(p.table);
      for (int i = 0; i < axis.points; ++i) {
        const int source = std::clamp(p.pixel - axis.before + i, 0, last);
        rows[static_cast<std::size_t>(i)] = in.data + static_cast<std::size_t>(source) * in.stride;
      }
      std::uint8_t* q = out + std::size_t{r} * elements;
      std::size_t k = 0;
      if (!short_sums) {
        for (; k < elements; ++k) {
          int sum = 0;
          for (int i = 0; i < axis.points; ++i) sum += w[i] * rows[static_cast<std::size_t>(i)][k];
          q[k] = from_long_sum(sum);
        }
        continue;
      }
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128();
      for (; k + 16 <= elements; k += 16) {
        __m128i lo = _mm_set1_epi16(kShortScale / 2);
        __m128i hi = lo;
        for (int i = 0; i < axis.points; ++i) {
          const __m128i v = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(rows[static_cast<std::size_t>(i)] + k));
          const __m128i weight = _mm_set1_epi16(static_cast<short>(w[i]));
          lo = _mm_adds_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), weight));
          hi = _mm_adds_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), weight));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_srai_epi16(lo, kShortShift), _mm_srai_epi16(hi, kShortShift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + k), bytes);
      }
#endif
      for (; k < elements; ++k) {
        std::int16_t sum = kShortScale / 2;
        for (int i = 0; i < axis.points; ++i) {
          sum = short_add(sum, short_product(rows[static_cast<std::size_t>(i)][k], w[i]));
        }
        q[k] = static_cast<std::uint8_t>(std::clamp(sum >> kShortShift, 0, 255));
      }
    }
  }
}

}  // namespace mq::lanczos
