/*
 * Blends a 2 x 2 source block per pixel in integers, with weights of 1024 parts in x and in y and
 * a single rounding at the end.
 */
#pragma once
// The bilinear interior rows in their plain and AVX2 forms; the forms give the same bytes.
#include <cstdint>

#include "geo_kernels.h"

namespace geo_detail {

template <bool kTrunc>
inline void BilinearPlain(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1,
                          int32_t a, int64_t x0, int64_t dx) {
  const int32_t a0 = 1024 - a;
  int64_t d = PosAt(x0, dx, j0);
  for (int32_t j = j0; j < j1; ++j) {
    const int32_t ip = IntPart(d);
    const int32_t e = kTrunc ? TruncFrac(d) : RoundedFrac(d);
    const int32_t h0 = (r0[ip] << 10) + e * (r0[ip + 1] - r0[ip]);
    const int32_t h1 = (r1[ip] << 10) + e * (r1[ip + 1] - r1[ip]);
    // Adding half of 2^20 rounds to nearest. With a = 0, e = 512 and pixels 100 and 200, h0 is
    // 153600 and the result 150.
    dst[j] = static_cast<uint8_t>((a0 * h0 + a * h1 + 0x80000) >> 20);
    d = static_cast<int64_t>(static_cast<uint64_t>(d) + static_cast<uint64_t>(dx));
  }
}

// Unlike the plain form it needs srcW, to keep its 16-byte loads inside the rows.
void BilinearAvx2Rounded(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1,
                         int32_t a, int64_t x0, int64_t dx, int32_t srcW);
void BilinearAvx2Trunc(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1, int32_t a,
                       int64_t x0, int64_t dx, int32_t srcW);

}  // namespace geo_detail
