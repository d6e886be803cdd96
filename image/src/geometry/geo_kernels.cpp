/*
 * Finds which destination columns fall inside a source range and interpolates the pixels of such
 * columns. Callers take their column limits from IntRange first, because the row functions read
 * pixel x + 1 without checking. The bilinear rows choose between AVX2 and plain code on each call.
 */
#include "geo_kernels.h"

#include <atomic>
#include <cmath>

#include "geo_bilinear.h"

namespace geo_detail {

void IntRange(int64_t x0, int64_t dx, int32_t n, int32_t lo, int32_t hi, int32_t& jStart, int32_t& jEnd) {
  auto inside = [&](int32_t j) {
    const int32_t ip = IntPart(PosAt(x0, dx, j));
    return ip >= lo && ip <= hi;
  };
  if (n <= 0 || lo > hi) {
    jStart = jEnd = 0;
    return;
  }
  // With no step all columns share one position, so column 0 decides for the row, and the division
  // below is avoided.
  if (dx == 0) {
    jStart = 0;
    jEnd = inside(0) ? n : 0;
    return;
  }
  // Estimate in floating point, then settle the ends exactly (the range is contiguous).
  const long double scale = 4294967296.0L;
  // t1 and t2 are the columns where the position reaches lo and hi + 1; a negative step swaps
  // them, hence fmin and fmax. For x0 = 0, a step of 0.5, lo = 0, hi = 9 and n = 100 they are 0
  // and 20, widened to -1 and 21, and the loops settle on [0, 20).
  const long double t1 = (lo * scale - x0) / static_cast<long double>(dx);
  const long double t2 = ((hi + 1.0L) * scale - x0) / static_cast<long double>(dx);
  long double a = std::ceil(std::fmin(t1, t2)) - 1;
  long double b = std::floor(std::fmax(t1, t2)) + 1;
  int32_t s = a < 0 ? 0 : (a > n ? n : static_cast<int32_t>(a));
  int32_t e = b < 0 ? 0 : (b > n ? n : static_cast<int32_t>(b));
  while (s < e && !inside(s)) ++s;
  if (s == e) {
    // No column of the estimate is inside: a genuinely empty range (or the estimate failed).
    s = 0;
    while (s < n && !inside(s)) ++s;
    e = s;
  }
  while (s > 0 && inside(s - 1)) --s;
  if (e < s) e = s;
  while (e > s && !inside(e - 1)) --e;
  while (e < n && inside(e)) ++e;
  jStart = s;
  jEnd = e;
}

namespace {
std::atomic<int> gLevelLimit{1};

bool UseAvx2() {
  // The processor is asked once, while the limit is read anew, so a change applies to later rows.
  static const bool has = __builtin_cpu_supports("avx2");
  return has && gLevelLimit.load(std::memory_order_relaxed) >= 1;
}
}  // namespace

void LimitInstructionSet(int level) {
  gLevelLimit.store(level, std::memory_order_relaxed);
}

void BilinearInterior(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1, int32_t a,
                      int64_t x0, int64_t dx, int32_t srcW) {
  if (UseAvx2())
    BilinearAvx2Rounded(dst, j0, j1, r0, r1, a, x0, dx, srcW);
  else
    BilinearPlain<false>(dst, j0, j1, r0, r1, a, x0, dx);
}

void BilinearInteriorTrunc(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1,
                           int32_t a, int64_t x0, int64_t dx, int32_t srcW) {
  if (UseAvx2())
    BilinearAvx2Trunc(dst, j0, j1, r0, r1, a, x0, dx, srcW);
  else
    BilinearPlain<true>(dst, j0, j1, r0, r1, a, x0, dx);
}

void LinearInterior(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* s, int64_t x0, int64_t dx) {
  int64_t d = PosAt(x0, dx, j0);
  for (int32_t j = j0; j < j1; ++j) {
    const int32_t ip = IntPart(d);
    const int32_t e = RoundedFrac(d);
    // Adding 512 rounds to nearest: pixels 10 and 20 with e = 256 give 13312 >> 10 = 13.
    dst[j] = static_cast<uint8_t>(((s[ip] << 10) + e * (s[ip + 1] - s[ip]) + 512) >> 10);
    d = static_cast<int64_t>(static_cast<uint64_t>(d) + static_cast<uint64_t>(dx));
  }
}

}  // namespace geo_detail
