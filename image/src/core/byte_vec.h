/*
 * Offers the same set of names over 16-byte and 32-byte vectors, so code written for one struct
 * works with the other and steps by its kLanes. Loads and stores accept any address, but the full
 * vector must be readable or writable there.
 */
#pragma once
// The byte-lane vectors the SSE2 and AVX2 row kernels are written against: one kernel source is
// included once per vector width.
#include <immintrin.h>

#include <cstdint>

#include "core/simd_target.h"

#ifndef ORVA_INLINE
#define ORVA_INLINE inline __attribute__((always_inline))
#endif

namespace byte_vec {

struct Sse2 {
  using T = __m128i;
  static constexpr int kLanes = 16;
  static ORVA_INLINE T Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static ORVA_INLINE void Store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // The comparison is unsigned: 200 ranks above 100, where a signed one would see -56.
  static ORVA_INLINE T Min(T a, T b) { return _mm_min_epu8(a, b); }
  static ORVA_INLINE T Max(T a, T b) { return _mm_max_epu8(a, b); }
  // SSE2 has no not-equal test for bytes, so the equality mask is inverted: 0 gives 0x00 and 7
  // gives 0xFF.
  static ORVA_INLINE T NonZero(T v) {
    return _mm_xor_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_set1_epi8(-1));
  }
};

// Run these only on a processor with AVX2; others fault on the instructions.
ORVA_AVX2_BEGIN
struct Avx2 {
  using T = __m256i;
  static constexpr int kLanes = 32;
  static ORVA_INLINE T Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static ORVA_INLINE void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static ORVA_INLINE T Min(T a, T b) { return _mm256_min_epu8(a, b); }
  static ORVA_INLINE T Max(T a, T b) { return _mm256_max_epu8(a, b); }
  static ORVA_INLINE T NonZero(T v) {
    return _mm256_xor_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
  }
};
ORVA_AVX2_END

}  // namespace byte_vec
