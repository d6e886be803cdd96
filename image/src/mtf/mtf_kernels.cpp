/*
 * Inner loops of the tiled filter. VertPass writes the vertical sums of the sub-filters into temp
 * blocks; HorzPass sums those horizontally, adds them up by weight and converts to 8 bits. Both
 * pick a function from a table by instruction set and highest tap in use, so the loops run with a
 * tap count fixed at compile time. SmoothLines is a separate step on the filtered image that
 * replaces pixels where the original jumps strongly between rows.
 */
#include "mtf_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace mtf_detail {

namespace {

// Products and sums wrap like the 32-bit arithmetic they stand for, without undefined behaviour.
#define ORVA_INLINE inline __attribute__((always_inline))

// Highest tap (up to taps) that is non-zero in any sub-filter: zero taps add nothing.
int EffectiveTaps(const int32_t* const* coeffs, int count, int taps) {
  // Coefficients {5, 3, 0, 0} give 1, which spares the loops two zero taps. A result of 0 means
  // that the centre tap alone counts.
  int n = 0;
  for (int k = 0; k < count; ++k)
    for (int m = 1; m <= taps; ++m)
      if (coeffs[k][m] != 0 && m > n) n = m;
  return n;
}

// One row of the vertical pass with all taps in registers.
template <int N>
ORVA_INLINE void VertRow(uint32_t* __restrict t, const uint8_t* const* rows, int32_t y, int32_t left,
                         int32_t cols, const int32_t* coeffs) {
  const uint8_t* __restrict c = rows[y] + left;
  const uint8_t* up[N + 1];
  const uint8_t* dn[N + 1];
  uint32_t v[N + 1];
  for (int m = 0; m <= N; ++m) {
    v[m] = static_cast<uint32_t>(coeffs[m]);
    up[m] = rows[y - m] + left;
    dn[m] = rows[y + m] + left;
  }
  for (int32_t i = 0; i < cols; ++i) {
    uint32_t acc = v[0] * c[i];
    for (int m = 1; m <= N; ++m) acc += v[m] * static_cast<uint32_t>(up[m][i] + dn[m][i]);
    t[i] = acc;
  }
}

template <int N>
ORVA_INLINE void VertPassN(const TileArgs& a) {
  // The border columns are summed as well, since the horizontal pass reaches past both ends of the
  // tile.
  const int32_t cols = (a.x1 - a.x0) + 2 * a.border;
  const int32_t left = a.x0 - a.border;
  for (int k = 0; k < a.count; ++k)
    for (int32_t y = a.y0; y < a.y1; ++y)
      VertRow<N>(reinterpret_cast<uint32_t*>(a.temp[k] + size_t(y - a.y0) * a.pitch), a.rows, y, left, cols,
                 a.v[k]);
}

// Sum of one sub-filter at column j of a row of T.
template <int N>
ORVA_INLINE int32_t HorzSum(const uint32_t* __restrict t, const uint32_t* h, int32_t j) {
  uint32_t s = h[0] * t[j];
  for (int m = 1; m <= N; ++m) s += h[m] * (t[j - m] + t[j + m]);
  return static_cast<int32_t>(s);
}

template <int N, int kCount>
ORVA_INLINE void HorzRow(const TileArgs& a, int32_t y) {
  const int32_t tw = a.x1 - a.x0;
  const size_t rowOff = size_t(y - a.y0) * a.pitch + a.border;
  // Starts after the border, so that t0[j - m] still lies inside the row at j = 0.
  const uint32_t* __restrict t0 = reinterpret_cast<const uint32_t*>(a.temp[0] + rowOff);
  // An unused sub-filter gets t0 as a valid pointer, but kCount removes its term from the sum at
  // compile time.
  const uint32_t* __restrict t1 = kCount > 1 ? reinterpret_cast<const uint32_t*>(a.temp[1] + rowOff) : t0;
  const uint32_t* __restrict t2 = kCount > 2 ? reinterpret_cast<const uint32_t*>(a.temp[2] + rowOff) : t0;
  uint32_t h0[N + 1], h1[N + 1], h2[N + 1];
  for (int m = 0; m <= N; ++m) {
    h0[m] = static_cast<uint32_t>(a.h[0][m]);
    h1[m] = kCount > 1 ? static_cast<uint32_t>(a.h[1][m]) : 0;
    h2[m] = kCount > 2 ? static_cast<uint32_t>(a.h[2][m]) : 0;
  }
  const double w0 = a.w[0], w1 = a.w[1], w2 = a.w[2];
  const uint8_t* __restrict c = a.rows[y] + a.x0;
  const uint8_t* __restrict up = a.rows[y - 1] + a.x0;
  const uint8_t* __restrict dn = a.rows[y + 1] + a.x0;
  uint8_t* __restrict out = a.outRows[y - a.border] + (a.x0 - a.border);
  const int32_t bright = a.bright, dark = a.dark;
  for (int32_t j = 0; j < tw; ++j) {
    double sum = w0 * HorzSum<N>(t0, h0, j);
    if (kCount > 1) sum += w1 * HorzSum<N>(t1, h1, j);
    if (kCount > 2) sum += w2 * HorzSum<N>(t2, h2, j);
    // Adding 0.5 makes the truncating cast round: 99.6 becomes 100. The clamp has to precede the
    // cast, because converting a double outside the integer range is undefined.
    double v = sum + 0.5;
    v = v > 0.0 ? v : 0.0;  // NaN too
    v = v < 255.0 ? v : 255.0;
    const int32_t f = static_cast<int32_t>(v);
    const int32_t p = c[j];
    const int32_t mn =
        std::min(std::min(std::min(p, int32_t(up[j])), std::min(int32_t(dn[j]), int32_t(c[j - 1]))),
                 int32_t(c[j + 1]));
    const int32_t mx =
        std::max(std::max(std::max(p, int32_t(up[j])), std::max(int32_t(dn[j]), int32_t(c[j - 1]))),
                 int32_t(c[j + 1]));
    // The original pixel is kept where it and its four direct neighbours are uniformly bright or
    // dark: with bright = 200, a cross whose minimum is 205 stays as it was.
    const bool keep = mn >= bright || mx <= dark;
    out[j] = static_cast<uint8_t>(keep ? p : f);
  }
}

template <int N>
ORVA_INLINE void HorzPassN(const TileArgs& a) {
  for (int32_t y = a.y0; y < a.y1; ++y) {
    if (a.count == 1)
      HorzRow<N, 1>(a, y);
    else if (a.count == 2)
      HorzRow<N, 2>(a, y);
    else
      HorzRow<N, 3>(a, y);
  }
}

using PassFn = void (*)(const TileArgs&);

template <template <int> class Pass, int... Ns>
constexpr std::array<PassFn, sizeof...(Ns)> PassTable(std::integer_sequence<int, Ns...>) {
  return {{&Pass<Ns>::Run...}};
}

// Function tables over the tap count, one per instruction set.
#define ORVA_MTF_PASSES(Suffix, Attr)                            \
  template <int N>                                               \
  struct Vert##Suffix {                                          \
    Attr static void Run(const TileArgs& a) { VertPassN<N>(a); } \
  };                                                             \
  template <int N>                                               \
  struct Horz##Suffix {                                          \
    Attr static void Run(const TileArgs& a) { HorzPassN<N>(a); } \
  };

// The shared bodies are force-inlined into Run, so the target attribute on Run decides which
// instructions they are compiled to.
ORVA_MTF_PASSES(Generic, )
ORVA_MTF_PASSES(Avx2, __attribute__((target("avx2"))))
ORVA_MTF_PASSES(Avx512, __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))))
#undef ORVA_MTF_PASSES

using Taps = std::make_integer_sequence<int, 14>;
// The 14 entries cover 0 to 13 taps, and the tap count is the index. A larger count would read
// past the end.
const auto kVertGeneric = PassTable<VertGeneric>(Taps{});
const auto kHorzGeneric = PassTable<HorzGeneric>(Taps{});
const auto kVertAvx2 = PassTable<VertAvx2>(Taps{});
const auto kHorzAvx2 = PassTable<HorzAvx2>(Taps{});
const auto kVertAvx512 = PassTable<VertAvx512>(Taps{});
const auto kHorzAvx512 = PassTable<HorzAvx512>(Taps{});

// Upper bound for the choice: 0 allows the generic code, 1 adds AVX2 and 2 adds AVX-512. It is
// read on each pass, while the CPU test is cached after its first use.
std::atomic<int> gLevelLimit{2};

bool HasAvx512() {
  if (gLevelLimit.load(std::memory_order_relaxed) < 2) return false;
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  return has;
}

// The difference of a row is its pixel minus the rounded mean of that pixel and the one above.
// Where this changes by line1 or more towards either neighbouring row, the output becomes the
// original pixel if both changes are below line2, otherwise that mean. Original values 100, 140,
// 100 in rows 0 to 2 give differences 0, 20, -20 and so changes of 20 and 40 at r = 1; with line1
// = 30 and line2 = 35 the output is the mean, 120.
ORVA_INLINE void SmoothLinesImpl(const SmoothArgs& a) {
  const int32_t W = a.width;
  const int32_t H = a.height;
  // The first and last rows are left alone, so fewer than three rows give no work. The setup below
  // also needs row 1 to exist.
  if (H < 3) return;
  auto orig = [&](int32_t r) { return a.origRows[r + a.border] + a.border; };
  int32_t* prev = a.d[0];
  int32_t* cur = a.d[1];
  int32_t* next = a.d[2];
  // Row 0 has no row above it, so its difference counts as 0.
  for (int32_t x = 0; x < W; ++x) prev[x] = 0;
  {
    const uint8_t* o0 = orig(0);
    const uint8_t* o1 = orig(1);
    for (int32_t x = 0; x < W; ++x) cur[x] = o1[x] - ((o0[x] + o1[x] + 1) >> 1);
  }
  const int32_t l1 = a.line1, l2 = a.line2;
  for (int32_t r = 1; r <= H - 2; ++r) {
    const uint8_t* __restrict om = orig(r - 1);
    const uint8_t* __restrict o = orig(r);
    const uint8_t* __restrict op = orig(r + 1);
    for (int32_t x = 0; x < W; ++x) next[x] = op[x] - ((o[x] + op[x] + 1) >> 1);
    uint8_t* __restrict f = a.outRows[r];
    for (int32_t x = 0; x < W; ++x) {
      const int32_t g = std::abs(cur[x] - prev[x]);
      const int32_t e = std::abs(cur[x] - next[x]);
      const int32_t mean = (o[x] + om[x] + 1) >> 1;
      const int32_t restored = (g < l2 && e < l2) ? o[x] : mean;
      f[x] = static_cast<uint8_t>((g >= l1 || e >= l1) ? restored : f[x]);
    }
    // Rotates the pointers instead of copying: the current differences become the previous ones,
    // and the oldest buffer is refilled in the next turn.
    int32_t* t = prev;
    prev = cur;
    cur = next;
    next = t;
  }
}

__attribute__((target("avx2"))) void SmoothLinesAvx2(const SmoothArgs& a) {
  SmoothLinesImpl(a);
}

bool HasAvx2() {
  if (gLevelLimit.load(std::memory_order_relaxed) < 1) return false;
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

void LimitInstructionSet(int level) {
  gLevelLimit.store(level, std::memory_order_relaxed);
}

// The tap count comes from the vertical coefficients alone, so the two passes of a tile can run
// with different counts.
void VertPass(const TileArgs& a) {
  const int n = EffectiveTaps(a.v, a.count, a.taps);
  (HasAvx512() ? kVertAvx512 : HasAvx2() ? kVertAvx2 : kVertGeneric)[n](a);
}

void HorzPass(const TileArgs& a) {
  const int n = EffectiveTaps(a.h, a.count, a.taps);
  (HasAvx512() ? kHorzAvx512 : HasAvx2() ? kHorzAvx2 : kHorzGeneric)[n](a);
}

// There is no AVX-512 variant of this step, so a limit of 2 selects the same code as a limit of 1.
void SmoothLines(const SmoothArgs& a) {
  if (HasAvx2())
    SmoothLinesAvx2(a);
  else
    SmoothLinesImpl(a);
}

}  // namespace mtf_detail
