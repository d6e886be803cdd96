#include "simd_rows/pick_rows.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "core/simd_target.h"

#define ORVA_INLINE inline __attribute__((always_inline))

namespace pick_rows {
namespace {

namespace sse2 {
struct Vec {
  using T = __m128i;
  static constexpr int kLanes = 16;
  static ORVA_INLINE T Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static ORVA_INLINE void Store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static ORVA_INLINE T Min(T a, T b) { return _mm_min_epu8(a, b); }
  static ORVA_INLINE T Max(T a, T b) { return _mm_max_epu8(a, b); }
};
#include "simd_rows/pick_rows_kernel.inc"
}  // namespace sse2

ORVA_AVX2_BEGIN
namespace avx2 {
struct Vec {
  using T = __m256i;
  static constexpr int kLanes = 32;
  static ORVA_INLINE T Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static ORVA_INLINE void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static ORVA_INLINE T Min(T a, T b) { return _mm256_min_epu8(a, b); }
  static ORVA_INLINE T Max(T a, T b) { return _mm256_max_epu8(a, b); }
};
#include "simd_rows/pick_rows_kernel.inc"
}  // namespace avx2
ORVA_AVX2_END

std::atomic<int> gLevelLimit{2};

int Level() {
  static const int best = __builtin_cpu_supports("avx2") ? 2 : 1;
  const int limit = gLevelLimit.load(std::memory_order_relaxed);
  return limit < best ? limit : best;
}

// The plain forms: one pass per tap, the reference of the fused ones.
template <bool kMax>
void AcrossPlain(uint8_t* __restrict out, const uint8_t* __restrict row, int taps, int n) {
  if (n <= 0) return;
  std::memcpy(out, row, n);
  for (int k = 1; k < taps; ++k)
    for (int i = 0; i < n; ++i) out[i] = sse2::Pick<kMax>(out[i], row[i + k]);
}

template <bool kMax>
void DownPlain(uint8_t* __restrict out, const uint8_t* const* rows, int count, int n) {
  if (n <= 0) return;
  std::memcpy(out, rows[0], n);
  for (int k = 1; k < count; ++k) {
    const uint8_t* __restrict r = rows[k];
    for (int i = 0; i < n; ++i) out[i] = sse2::Pick<kMax>(out[i], r[i]);
  }
}

template <bool kMax>
void AcrossAny(uint8_t* out, const uint8_t* row, int taps, int n) {
  const int level = Level();
  if (level >= 2 && avx2::Across<kMax>(out, row, taps, n)) return;
  if (level >= 1 && sse2::Across<kMax>(out, row, taps, n)) return;
  AcrossPlain<kMax>(out, row, taps, n);
}

template <bool kMax>
void DownAny(uint8_t* out, const uint8_t* const* rows, int count, int n) {
  const int level = Level();
  if (level >= 2 && avx2::Down<kMax>(out, rows, count, n)) return;
  if (level >= 1 && sse2::Down<kMax>(out, rows, count, n)) return;
  DownPlain<kMax>(out, rows, count, n);
}

}  // namespace

void Across(bool max, uint8_t* out, const uint8_t* row, int taps, int n) {
  if (max)
    AcrossAny<true>(out, row, taps, n);
  else
    AcrossAny<false>(out, row, taps, n);
}

void Down(bool max, uint8_t* out, const uint8_t* const* rows, int count, int n) {
  if (max)
    DownAny<true>(out, rows, count, n);
  else
    DownAny<false>(out, rows, count, n);
}

void LimitInstructionSet(int level) {
  gLevelLimit.store(level, std::memory_order_relaxed);
}

}  // namespace pick_rows
