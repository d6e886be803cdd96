#pragma once
// Row kernels of the fixed-point resamplers. Positions are 32.32 fixed point, fractions 1/1024.
#include <cstdint>

namespace geo_detail {

// A double as int64, truncated and saturating (NaN gives 0), so that wild models stay defined.
inline int64_t ToInt64Saturated(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Position of column j: the accumulated start + j * step, with 64-bit wrap-around.
inline int64_t PosAt(int64_t x0, int64_t dx, int64_t j) {
  return static_cast<int64_t>(static_cast<uint64_t>(x0) +
                              static_cast<uint64_t>(j) * static_cast<uint64_t>(dx));
}
inline int32_t IntPart(int64_t d) {
  return static_cast<int32_t>(d >> 32);
}
// Fraction rounded to 1/1024 (0 .. 1024).
inline int32_t RoundedFrac(int64_t d) {
  return static_cast<int32_t>(((static_cast<uint32_t>(d) >> 21) + 1) >> 1);
}
// Fraction truncated to 1/1024 (0 .. 1023).
inline int32_t TruncFrac(int64_t d) {
  return static_cast<int32_t>(static_cast<uint32_t>(d) >> 22);
}

// Columns [jStart, jEnd) of [0, n) whose integer source x lies in [lo, hi] (d monotonic in j).
void IntRange(int64_t x0, int64_t dx, int32_t n, int32_t lo, int32_t hi, int32_t& jStart, int32_t& jEnd);

// Bilinear row with rounded x fractions, for columns whose source x lies in [0, srcW - 2]; srcW is
// the width of rows r0 and r1, and no byte past it is read. r1 may equal r0 when a = 0.
void BilinearInterior(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1, int32_t a,
                      int64_t x0, int64_t dx, int32_t srcW);
// The same with truncated fractions (the stand-alone trapezoid corrector).
void BilinearInteriorTrunc(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1,
                           int32_t a, int64_t x0, int64_t dx, int32_t srcW);
// Highest form the bilinear rows may use: 0 plain, 1 AVX2 where the processor has it (for tests
// and benchmarks; the default takes the best).
void LimitInstructionSet(int level);
// One-row linear interpolation with rounded fractions (scale-X), source x in [0, srcW - 2].
void LinearInterior(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* s, int64_t x0, int64_t dx);

}  // namespace geo_detail
