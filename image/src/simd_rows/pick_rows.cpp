/*
 * Computes running minima and maxima over rows of bytes. The same kernel source is included twice,
 * each time in its own namespace with another Vec type. Across and Down turn the run-time max flag
 * into a template argument; the functions they call then try AVX2, SSE2 and finally the plain
 * loops, as far as Level allows. A fused form that returns false passes the request on to the next
 * one.
 */
#include "simd_rows/pick_rows.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "core/byte_vec.h"
#include "core/simd_target.h"

#define ORVA_INLINE inline __attribute__((always_inline))

namespace pick_rows {
namespace {

namespace sse2 {
using Vec = byte_vec::Sse2;
#include "simd_rows/pick_rows_kernel.inc"
}  // namespace sse2

ORVA_AVX2_BEGIN
namespace avx2 {
using Vec = byte_vec::Avx2;
#include "simd_rows/pick_rows_kernel.inc"
}  // namespace avx2
ORVA_AVX2_END

std::atomic<int> gLevelLimit{2};

int Level() {
  // The processor is asked once, but the limit is read on each call, so a new limit works from the
  // next call on. A limit of 2 without AVX2 still gives 1.
  static const int best = __builtin_cpu_supports("avx2") ? 2 : 1;
  const int limit = gLevelLimit.load(std::memory_order_relaxed);
  return limit < best ? limit : best;
}

// The plain forms: one pass per tap, the reference of the fused ones.
template <bool kMax>
void AcrossPlain(uint8_t* __restrict out, const uint8_t* __restrict row, int taps, int n) {
  // A negative n would turn into a huge size in memcpy.
  if (n <= 0) return;
  // The copy stands for tap 0, so the loop starts at 1. The row must hold n + taps - 1 bytes: n =
  // 4 with 3 taps reads row[0] to row[5].
  std::memcpy(out, row, n);
  for (int k = 1; k < taps; ++k)
    for (int i = 0; i < n; ++i) out[i] = sse2::Pick<kMax>(out[i], row[i + k]);
}

template <bool kMax>
void DownPlain(uint8_t* __restrict out, const uint8_t* const* rows, int count, int n) {
  if (n <= 0) return;
  // Reads rows[0] without looking at count, so at least one row is required.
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
