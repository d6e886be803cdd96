#include "mtf_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mtf_detail {

namespace {

// Products and sums wrap like the 32-bit arithmetic they stand for, without undefined behaviour.
#define ORVA_INLINE inline __attribute__((always_inline))

ORVA_INLINE void VertPassImpl(const TileArgs& a) {
  const int32_t cols = (a.x1 - a.x0) + 2 * a.border;
  const int32_t left = a.x0 - a.border;
  for (int k = 0; k < a.count; ++k) {
    const uint32_t v0 = static_cast<uint32_t>(a.v[k][0]);
    for (int32_t y = a.y0; y < a.y1; ++y) {
      uint32_t* __restrict t = reinterpret_cast<uint32_t*>(a.temp[k] + size_t(y - a.y0) * a.pitch);
      const uint8_t* __restrict c = a.rows[y] + left;
      for (int32_t i = 0; i < cols; ++i) t[i] = v0 * c[i];
      for (int m = 1; m <= a.taps; ++m) {
        const uint32_t vm = static_cast<uint32_t>(a.v[k][m]);
        if (vm == 0) continue;  // a zero tap adds nothing
        const uint8_t* __restrict up = a.rows[y - m] + left;
        const uint8_t* __restrict dn = a.rows[y + m] + left;
        for (int32_t i = 0; i < cols; ++i) t[i] += vm * static_cast<uint32_t>(up[i] + dn[i]);
      }
    }
  }
}

ORVA_INLINE void HorzSums(const TileArgs& a, int k, int32_t y, int32_t tw) {
  const uint32_t* __restrict t =
      reinterpret_cast<const uint32_t*>(a.temp[k] + size_t(y - a.y0) * a.pitch + a.border);
  uint32_t* __restrict s = reinterpret_cast<uint32_t*>(a.sums + size_t(k) * tw);
  const uint32_t h0 = static_cast<uint32_t>(a.h[k][0]);
  for (int32_t j = 0; j < tw; ++j) s[j] = h0 * t[j];
  for (int m = 1; m <= a.taps; ++m) {
    const uint32_t hm = static_cast<uint32_t>(a.h[k][m]);
    if (hm == 0) continue;
    for (int32_t j = 0; j < tw; ++j) s[j] += hm * (t[j - m] + t[j + m]);
  }
}

template <int kCount>
ORVA_INLINE void HorzOutput(const TileArgs& a, int32_t y, int32_t tw) {
  const int32_t* __restrict s0 = a.sums;
  const int32_t* __restrict s1 = a.sums + tw;
  const int32_t* __restrict s2 = a.sums + 2 * tw;
  const double w0 = a.w[0], w1 = a.w[1], w2 = a.w[2];
  const uint8_t* __restrict c = a.rows[y] + a.x0;
  const uint8_t* __restrict up = a.rows[y - 1] + a.x0;
  const uint8_t* __restrict dn = a.rows[y + 1] + a.x0;
  uint8_t* __restrict out = a.outRows[y - a.border] + (a.x0 - a.border);
  const int32_t bright = a.bright, dark = a.dark;
  for (int32_t j = 0; j < tw; ++j) {
    double sum = w0 * s0[j];
    if (kCount > 1) sum += w1 * s1[j];
    if (kCount > 2) sum += w2 * s2[j];
    double v = sum + 0.5;
    v = v > 0.0 ? v : 0.0;  // NaN too
    v = v < 255.0 ? v : 255.0;
    const int32_t f = static_cast<int32_t>(v);
    const int32_t p = c[j];
    const int32_t mn = std::min(std::min(std::min(p, int32_t(up[j])), std::min(int32_t(dn[j]), int32_t(c[j - 1]))),
                                int32_t(c[j + 1]));
    const int32_t mx = std::max(std::max(std::max(p, int32_t(up[j])), std::max(int32_t(dn[j]), int32_t(c[j - 1]))),
                                int32_t(c[j + 1]));
    const bool keep = mn >= bright || mx <= dark;
    out[j] = static_cast<uint8_t>(keep ? p : f);
  }
}

ORVA_INLINE void HorzPassImpl(const TileArgs& a) {
  const int32_t tw = a.x1 - a.x0;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    for (int k = 0; k < a.count; ++k) HorzSums(a, k, y, tw);
    if (a.count == 1)
      HorzOutput<1>(a, y, tw);
    else if (a.count == 2)
      HorzOutput<2>(a, y, tw);
    else
      HorzOutput<3>(a, y, tw);
  }
}

ORVA_INLINE void SmoothLinesImpl(const SmoothArgs& a) {
  const int32_t W = a.width;
  const int32_t H = a.height;
  if (H < 3) return;
  auto orig = [&](int32_t r) { return a.origRows[r + a.border] + a.border; };
  int32_t* prev = a.d[0];
  int32_t* cur = a.d[1];
  int32_t* next = a.d[2];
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
    int32_t* t = prev;
    prev = cur;
    cur = next;
    next = t;
  }
}

__attribute__((target("avx2"))) void VertPassAvx2(const TileArgs& a) { VertPassImpl(a); }
__attribute__((target("avx2"))) void HorzPassAvx2(const TileArgs& a) { HorzPassImpl(a); }
__attribute__((target("avx2"))) void SmoothLinesAvx2(const SmoothArgs& a) { SmoothLinesImpl(a); }

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

void VertPass(const TileArgs& a) {
  if (HasAvx2())
    VertPassAvx2(a);
  else
    VertPassImpl(a);
}

void HorzPass(const TileArgs& a) {
  if (HasAvx2())
    HorzPassAvx2(a);
  else
    HorzPassImpl(a);
}

void SmoothLines(const SmoothArgs& a) {
  if (HasAvx2())
    SmoothLinesAvx2(a);
  else
    SmoothLinesImpl(a);
}

}  // namespace mtf_detail
