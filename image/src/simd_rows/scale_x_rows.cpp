/*
 * Scales rows horizontally by linear interpolation in 10-bit fixed point. Build works out the
 * source column and weight of each destination column once and groups the columns in eights; Row
 * then applies that table to one source row after another. Build must therefore run first, and the
 * rows must be at least as wide as the srcW it was given. The AVX2 path takes whole blocks and
 * leaves the remaining columns to RowTable.
 */
#include "simd_rows/scale_x_rows.h"

#include <immintrin.h>

#include <atomic>

#include "core/simd_target.h"
#include "geometry/geo_kernels.h"

namespace scale_x_rows {
namespace {

std::atomic<int> gLevelLimit{2};

inline uint8_t Linear(const uint8_t* s, int32_t ip, int32_t e) {
  // Adding 512, half of 1024, rounds to nearest: values 10 and 20 with e = 256 give (10240 + 2560
  // + 512) >> 10 = 13. The right neighbour is read even when e is 0.
  return static_cast<uint8_t>(((s[ip] << 10) + e * (s[ip + 1] - s[ip]) + 512) >> 10);
}

void RowTable(const Columns& c, int32_t from, const uint8_t* s, uint8_t* out) {
  const int32_t n = static_cast<int32_t>(c.source.size());
  // k counts from the table's first column, so c.first moves it to its place in out.
  for (int32_t k = from; k < n; ++k) out[c.first + k] = Linear(s, c.source[k], c.weight[k]);
}

ORVA_AVX2_BEGIN
// Eight columns per step: one load, one byte pick into (a, b) pairs, one multiply-add with
// (1024 - e, e), which is (a << 10) + e * (b - a) exactly.
void RowAvx2(const Columns& c, const uint8_t* s, uint8_t* out) {
  const __m256i half = _mm256_set1_epi32(512);
  const int32_t blocks = static_cast<int32_t>(c.blocks.size());
  uint8_t* o = out + c.first;
  for (int32_t b = 0; b < blocks; ++b) {
    const Columns::Block& k = c.blocks[b];
    if (k.start < 0) {
      for (int32_t i = b * 8; i < b * 8 + 8; ++i) o[i] = Linear(s, c.source[i], c.weight[i]);
      continue;
    }
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k.start));
    const __m128i pairs = _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.pick)));
    const __m256i wide = _mm256_cvtepu8_epi16(pairs);
    __m256i v = _mm256_madd_epi16(wide, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.weights)));
    v = _mm256_srai_epi32(_mm256_add_epi32(v, half), 10);
    // The two halves are packed as separate 128-bit registers because the 256-bit pack works
    // within each lane and would mix up the column order.
    const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + b * 8), _mm_packus_epi16(w16, w16));
  }
  RowTable(c, blocks * 8, s, out);
}
ORVA_AVX2_END

}  // namespace

int Level() {
  static const int best = __builtin_cpu_supports("avx2") ? 2 : 1;
  const int limit = gLevelLimit.load(std::memory_order_relaxed);
  return limit < best ? limit : best;
}

void LimitInstructionSet(int level) {
  gLevelLimit.store(level, std::memory_order_relaxed);
}

void Build(int64_t x0, int64_t dx, int32_t j0, int32_t j1, int32_t srcW, Columns& c) {
  c.first = j0;
  c.source.clear();
  c.weight.clear();
  for (int32_t j = j0; j < j1; ++j) {
    const int64_t p = geo_detail::PosAt(x0, dx, j);
    const int32_t ip = geo_detail::IntPart(p);
    c.source.push_back(ip);
    c.weight.push_back(geo_detail::RoundedFrac(p));
  }
  // The division drops the remainder: 20 columns make 2 blocks, and RowTable does the last 4.
  c.blocks.assign(c.source.size() / 8, Columns::Block{});
  for (size_t b = 0; b < c.blocks.size(); ++b) {
    Columns::Block& k = c.blocks[b];
    const int32_t* ip = c.source.data() + b * 8;
    // Both ends are searched for, so the block may also run from right to left, as with a negative
    // dx.
    int32_t lo = ip[0], hi = ip[0];
    for (int i = 1; i < 8; ++i) {
      lo = ip[i] < lo ? ip[i] : lo;
      hi = ip[i] > hi ? ip[i] : hi;
    }
    // The load must stay inside the row and hold every column's right neighbour too.
    if (hi + 1 - lo > 15 || lo > srcW - 16) continue;
    // With srcW = 100 and sources 40 to 47, lo is 40 and the load covers bytes 40 to 55; source 42
    // picks bytes 2 and 3. A block with lo = 90 was skipped above, as its load would pass byte 99.
    k.start = lo;
    for (int i = 0; i < 8; ++i) {
      const int32_t e = c.weight[b * 8 + i];
      k.pick[2 * i] = static_cast<uint8_t>(ip[i] - lo);
      k.pick[2 * i + 1] = static_cast<uint8_t>(ip[i] + 1 - lo);
      k.weights[2 * i] = static_cast<int16_t>(1024 - e);
      k.weights[2 * i + 1] = static_cast<int16_t>(e);
    }
  }
}

void Row(const Columns& c, const uint8_t* s, uint8_t* out) {
  if (Level() >= 2)
    RowAvx2(c, s, out);
  else
    RowTable(c, 0, s, out);
}

}  // namespace scale_x_rows
