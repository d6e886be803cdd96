#include "GeoCorr_FloatRows.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

// Both forms must give the same bytes: no fused multiply-add anywhere (g++ gets -ffp-contract=off
// for this file).
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace geo_detail {

namespace {

// One column; the arguments by value so that the loops keep them in registers.
inline uint8_t FloatPixel(const uint8_t* r0, const uint8_t* r1, int32_t srcW, double f, uint8_t fill,
                          double xs) {
  if (!(xs >= -1.0 && xs < srcW)) return fill;
  const int32_t c = static_cast<int32_t>(std::floor(xs));
  const double g = std::trunc((xs - c) * 1024.0 + 0.5) / 1024.0;
  if ((c == -1 && g != 1.0) || (c == srcW - 1 && g != 0.0)) return fill;
  const int32_t u = c == -1 ? 0 : c;
  const int32_t w = c == srcW - 1 ? c : c + 1;
  const double v =
      std::trunc((1 - f) * (r0[u] * (1 - g) + r0[w] * g) + (r1[u] * (1 - g) + r1[w] * g) * f + 0.5);
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// 2^e for a normal result.
inline double PowerOfTwo(int32_t e) {
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Constants of one row for the four-column form.
struct Consts {
  __m256d lo, hi, last, inner, one, zero, k1024, inv1024, half, fill, max, f, omf;
};

// The interpolation of FloatPixel on four columns with their neighbours' values.
__attribute__((target("avx2"))) inline __m256d Blend4(const Consts& k, __m256d g, __m256d a0, __m256d b0,
                                                      __m256d a1, __m256d b1) {
  const __m256d omg = _mm256_sub_pd(k.one, g);
  const __m256d h0 = _mm256_add_pd(_mm256_mul_pd(a0, omg), _mm256_mul_pd(b0, g));
  const __m256d h1 = _mm256_add_pd(_mm256_mul_pd(a1, omg), _mm256_mul_pd(b1, g));
  const __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k.omf, h0), _mm256_mul_pd(h1, k.f)), k.half);
  const __m256d v = _mm256_round_pd(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_min_pd(_mm256_max_pd(v, k.zero), k.max);
}

__attribute__((target("avx2"))) inline void Store4(__m256d v, uint8_t* out) {
  const __m128i i32 = _mm256_cvttpd_epi32(v);
  const __m128i i8 = _mm_packus_epi16(_mm_packus_epi32(i32, i32), _mm_setzero_si128());
  const int32_t word = _mm_cvtsi128_si32(i8);
  std::memcpy(out, &word, 4);
}

// Four columns at source x xs, in the operation order of FloatPixel.
__attribute__((target("avx2"))) inline void Pixels4(const FloatRowArgs& a, const Consts& k, __m256d xs,
                                                    uint8_t* out) {
  const __m256d c = _mm256_floor_pd(xs);
  const uint8_t* r0 = a.r0;
  const uint8_t* r1 = a.r1;
  // All four in [0, srcW - 4]: both neighbours exist and four bytes from c stay inside the row.
  const __m256d inner =
      _mm256_and_pd(_mm256_cmp_pd(xs, k.zero, _CMP_GE_OQ), _mm256_cmp_pd(c, k.inner, _CMP_LE_OQ));
  if (_mm256_movemask_pd(inner) == 0xF) {
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(xs, c), k.k1024), k.half);
    // x / 1024 and x * 2^-10 are the same correctly rounded value.
    const __m256d g = _mm256_mul_pd(_mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), k.inv1024);
    const __m128i ci = _mm256_cvttpd_epi32(c);
    const __m128i q0 = _mm_i32gather_epi32(reinterpret_cast<const int*>(r0), ci, 1);
    const __m128i q1 = _mm_i32gather_epi32(reinterpret_cast<const int*>(r1), ci, 1);
    const __m128i lo = _mm_set1_epi32(0xFF);
    const __m256d a0 = _mm256_cvtepi32_pd(_mm_and_si128(q0, lo));
    const __m256d b0 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(q0, 8), lo));
    const __m256d a1 = _mm256_cvtepi32_pd(_mm_and_si128(q1, lo));
    const __m256d b1 = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(q1, 8), lo));
    Store4(Blend4(k, g, a0, b0, a1, b1), out);
    return;
  }
  const __m256d inr = _mm256_and_pd(_mm256_cmp_pd(xs, k.lo, _CMP_GE_OQ), _mm256_cmp_pd(xs, k.hi, _CMP_LT_OQ));
  const __m256d x = _mm256_and_pd(xs, inr);  // columns off the source compute at 0
  const __m256d cx = _mm256_floor_pd(x);
  const __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, cx), k.k1024), k.half);
  const __m256d g = _mm256_mul_pd(_mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), k.inv1024);
  const __m256d atFirst = _mm256_cmp_pd(cx, k.lo, _CMP_EQ_OQ);
  const __m256d atLast = _mm256_cmp_pd(cx, k.last, _CMP_EQ_OQ);
  const __m256d edgeOff = _mm256_or_pd(_mm256_and_pd(atFirst, _mm256_cmp_pd(g, k.one, _CMP_NEQ_OQ)),
                                       _mm256_and_pd(atLast, _mm256_cmp_pd(g, k.zero, _CMP_NEQ_OQ)));
  const __m256d keep = _mm256_andnot_pd(edgeOff, inr);
  const __m256d u = _mm256_and_pd(_mm256_blendv_pd(cx, k.zero, atFirst), keep);
  const __m256d w = _mm256_and_pd(_mm256_blendv_pd(_mm256_add_pd(cx, k.one), cx, atLast), keep);
  alignas(16) int32_t iu[4], iw[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(iu), _mm256_cvttpd_epi32(u));
  _mm_store_si128(reinterpret_cast<__m128i*>(iw), _mm256_cvttpd_epi32(w));
  const __m256d a0 = _mm256_cvtepi32_pd(_mm_setr_epi32(r0[iu[0]], r0[iu[1]], r0[iu[2]], r0[iu[3]]));
  const __m256d b0 = _mm256_cvtepi32_pd(_mm_setr_epi32(r0[iw[0]], r0[iw[1]], r0[iw[2]], r0[iw[3]]));
  const __m256d a1 = _mm256_cvtepi32_pd(_mm_setr_epi32(r1[iu[0]], r1[iu[1]], r1[iu[2]], r1[iu[3]]));
  const __m256d b1 = _mm256_cvtepi32_pd(_mm_setr_epi32(r1[iw[0]], r1[iw[1]], r1[iw[2]], r1[iw[3]]));
  Store4(_mm256_blendv_pd(k.fill, Blend4(k, g, a0, b0, a1, b1), keep), out);
}

__attribute__((target("avx2"))) void FloatRowAvx2(const FloatRowArgs& a) {
  Consts k;
  k.lo = _mm256_set1_pd(-1.0);
  k.hi = _mm256_set1_pd(double(a.srcW));
  k.last = _mm256_set1_pd(double(a.srcW - 1));
  k.inner = _mm256_set1_pd(double(a.srcW - 4));
  k.one = _mm256_set1_pd(1.0);
  k.zero = _mm256_setzero_pd();
  k.k1024 = _mm256_set1_pd(1024.0);
  k.inv1024 = _mm256_set1_pd(1.0 / 1024.0);
  k.half = _mm256_set1_pd(0.5);
  k.fill = _mm256_set1_pd(double(a.fill));
  k.max = _mm256_set1_pd(255.0);
  k.f = _mm256_set1_pd(a.f);
  k.omf = _mm256_set1_pd(1 - a.f);
  const int32_t W = a.dstW;
  double xs = a.x0;
  int32_t j = 0;
  while (j < W) {
    double D;
    const int32_t n = FloatRunLength(xs, a.dx, W - j, D);
    if (n < 4) {  // binade change, tie or wild value: the plain step
      a.out[j++] = FloatPixel(a.r0, a.r1, a.srcW, a.f, a.fill, xs);
      xs += a.dx;
      continue;
    }
    const __m256d s = _mm256_set1_pd(xs);
    const __m256d step = _mm256_set1_pd(D);
    __m256d idx = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d four = _mm256_set1_pd(4.0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      Pixels4(a, k, _mm256_add_pd(s, _mm256_mul_pd(idx, step)), a.out + j + i);
      idx = _mm256_add_pd(idx, four);
    }
    for (; i < n; ++i) a.out[j + i] = FloatPixel(a.r0, a.r1, a.srcW, a.f, a.fill, xs + i * D);
    xs = xs + n * D;
    j += n;
  }
}

std::atomic<int> gLevelLimit{1};

}  // namespace

bool FloatRowUsesAvx2() {
  if (gLevelLimit.load(std::memory_order_relaxed) < 1) return false;
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Inside one binade [2^k, 2^(k+1)) of |s| with ulp u, s + dx rounds to s + D, D being dx rounded to
// a multiple of u, as long as the exact sum stays more than u/2 inside the binade. A dx / u ending in
// exactly one half rounds to the even significand: from an even one the step is then always the even
// neighbour, from an odd one the plain step is taken first.
int32_t FloatRunLength(double s, double dx, int32_t maxN, double& D) {
  D = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  // Zero, tiny, huge, NaN and infinity take the plain steps.
  if (maxN <= 0 || biased < 1023 - 100 || biased > 1023 + 100 || !std::isfinite(dx)) return 0;
  const double u = PowerOfTwo(biased - 1023 - 52);
  if (!(std::fabs(dx) <= PowerOfTwo(biased - 1023 - 4))) return 0;
  const bool positive = s > 0;
  const double q = (positive ? dx : -dx) / u;  // step of |s| in units of u; a power-of-two scaling, exact
  const double whole = std::floor(q);
  const double frac = q - whole;  // exact
  const int64_t T = static_cast<int64_t>((bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52));
  int64_t M = static_cast<int64_t>(whole);
  if (frac == 0.5) {
    if (T & 1) return 0;
    if (M & 1) ++M;
  } else if (frac > 0.5) {
    ++M;
  }
  D = static_cast<double>(positive ? M : -M) * u;
  // |s| / u is T in [2^52, 2^53); every sum must stay in [2^52 + 1, 2^53 - 1].
  constexpr int64_t kLo = (int64_t(1) << 52) + 1, kHi = (int64_t(1) << 53) - 1;
  int64_t n;
  if (M == 0)
    n = (T >= kLo && T <= kHi) ? maxN : 0;
  else if (M > 0)
    n = (kHi - T) / M;
  else
    n = T >= kLo ? (T - kLo) / -M : 0;
  return n < maxN ? static_cast<int32_t>(n) : maxN;
}

void FloatRowPlain(const FloatRowArgs& a) {
  const uint8_t* r0 = a.r0;
  const uint8_t* r1 = a.r1;
  uint8_t* out = a.out;
  const int32_t srcW = a.srcW, dstW = a.dstW;
  const double f = a.f, dx = a.dx;
  const uint8_t fill = a.fill;
  double xs = a.x0;
  for (int32_t j = 0; j < dstW; ++j, xs += dx) out[j] = FloatPixel(r0, r1, srcW, f, fill, xs);
}

void FloatRow(const FloatRowArgs& a) {
  if (a.srcW > 0 && FloatRowUsesAvx2())
    FloatRowAvx2(a);
  else
    FloatRowPlain(a);
}

void LimitFloatRowInstructionSet(int level) {
  gLevelLimit.store(level, std::memory_order_relaxed);
}

}  // namespace geo_detail
