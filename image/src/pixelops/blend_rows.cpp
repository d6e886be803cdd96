#include "pixelops/blend_rows.h"

#include <emmintrin.h>

#include <new>

namespace image_detail {

std::unique_ptr<uint8_t[]> BlendToValueTable(uint8_t value) {
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[256 * 256]);
  if (!table) return table;
  for (int wt = 0; wt < 256; ++wt)
    for (int p = 0; p < 256; ++p)
      table[wt * 256 + p] = static_cast<uint8_t>((wt * value + p * (255 - wt)) / 255);
  return table;
}

// Most weights of a mask are 0 (keep) or 255 (the value), so sixteen at a time are tested for
// those two before the table is read.
void BlendRowToValue(uint8_t* p, const uint8_t* weight, int n, uint8_t value, const uint8_t* table) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, full)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), fill);
      continue;
    }
    for (int k = x; k < x + 16; ++k) p[k] = table[weight[k] * 256 + p[k]];
  }
  for (; x < n; ++x) p[x] = table[weight[x] * 256 + p[x]];
}

}  // namespace image_detail
