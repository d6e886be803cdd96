#include <immintrin.h>

#include "core/simd_target.h"
#include "geo_bilinear.h"

namespace geo_detail {
namespace {

ORVA_AVX2_BEGIN
// Eight columns per step. The 64-bit positions advance in two vectors. When the eight columns and
// their right neighbours lie in sixteen bytes of the rows (steps up to about two pixels), one load
// per row and a byte pick give every column its pair, which one multiply-add with (1024 - e, e)
// turns into (p << 10) + e * (q - p); other blocks, and those whose load would pass the end of the
// row, go the plain way. (a0 * h0 + a * h1) is computed as (h0 << 10) + a * (h1 - h0), the same
// integer.
template <bool kTrunc>
void BilinearAvx2(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1, int32_t a,
                  int64_t x0, int64_t dx, int32_t srcW) {
  int32_t j = j0;
  if (j1 - j0 >= 8) {
    __m256i d0 = _mm256_setr_epi64x(PosAt(x0, dx, j), PosAt(x0, dx, j + 1), PosAt(x0, dx, j + 2),
                                    PosAt(x0, dx, j + 3));
    __m256i d1 = _mm256_setr_epi64x(PosAt(x0, dx, j + 4), PosAt(x0, dx, j + 5), PosAt(x0, dx, j + 6),
                                    PosAt(x0, dx, j + 7));
    const __m256i step = _mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint64_t>(dx) * 8u));
    const __m256i halves = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i next = _mm256_set1_epi32(0x100);
    const __m256i full = _mm256_set1_epi32(1024);
    const __m256i va = _mm256_set1_epi32(a);
    const __m256i round = _mm256_set1_epi32(0x80000);
    const __m256i firstOfLanes = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    const int32_t lastLoad = srcW - 16;
    for (; j + 8 <= j1; j += 8) {
      // High halves (integer x) of both vectors in the low lane, low halves (fractions) above.
      const __m256i t0 = _mm256_permutevar8x32_epi32(d0, halves);
      const __m256i t1 = _mm256_permutevar8x32_epi32(d1, halves);
      d0 = _mm256_add_epi64(d0, step);
      d1 = _mm256_add_epi64(d1, step);
      const __m256i ip = _mm256_permute2x128_si256(t0, t1, 0x20);
      const __m256i frac = _mm256_permute2x128_si256(t0, t1, 0x31);
      const int32_t first = _mm256_cvtsi256_si32(ip);
      const int32_t last = _mm_extract_epi32(_mm256_extracti128_si256(ip, 1), 3);
      const int32_t base = first < last ? first : last;
      const int32_t span = first < last ? last - first : first - last;
      if (span > 14 || base > lastLoad) {
        BilinearPlain<kTrunc>(dst, j, j + 8, r0, r1, a, x0, dx);
        continue;
      }
      const __m256i rel = _mm256_sub_epi32(ip, _mm256_set1_epi32(base));
      const __m256i pick32 = _mm256_or_si256(rel, _mm256_add_epi32(_mm256_slli_epi32(rel, 8), next));
      const __m256i pick16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(pick32, pick32), 0x08);
      const __m128i pick = _mm256_castsi256_si128(pick16);
      const __m128i b0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + base)), pick);
      const __m128i b1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + base)), pick);
      const __m256i e = kTrunc ? _mm256_srli_epi32(frac, 22)
                               : _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(frac, 21), one), 1);
      const __m256i w = _mm256_or_si256(_mm256_sub_epi32(full, e), _mm256_slli_epi32(e, 16));
      const __m256i h0 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(b0), w);
      const __m256i h1 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(b1), w);
      __m256i v =
          _mm256_add_epi32(_mm256_slli_epi32(h0, 10), _mm256_mullo_epi32(va, _mm256_sub_epi32(h1, h0)));
      v = _mm256_srai_epi32(_mm256_add_epi32(v, round), 20);
      const __m256i w16 = _mm256_packus_epi32(v, v);
      const __m256i b8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w16, w16), firstOfLanes);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm256_castsi256_si128(b8));
    }
  }
  BilinearPlain<kTrunc>(dst, j, j1, r0, r1, a, x0, dx);
}
ORVA_AVX2_END

}  // namespace

void BilinearAvx2Rounded(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1,
                         int32_t a, int64_t x0, int64_t dx, int32_t srcW) {
  BilinearAvx2<false>(dst, j0, j1, r0, r1, a, x0, dx, srcW);
}

void BilinearAvx2Trunc(uint8_t* dst, int32_t j0, int32_t j1, const uint8_t* r0, const uint8_t* r1, int32_t a,
                       int64_t x0, int64_t dx, int32_t srcW) {
  BilinearAvx2<true>(dst, j0, j1, r0, r1, a, x0, dx, srcW);
}

}  // namespace geo_detail
