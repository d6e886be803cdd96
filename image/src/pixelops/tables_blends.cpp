// Look-up table, threshold, blends and background division.
#include <memory>
#include <new>

#include "image/Img8Bit.h"
#include "pixelops/blend_rows.h"
#include "pixelops/pixel_checks.h"

using image_detail::Covers;

// Works in place, so a second call maps the values the first one left behind. A null table or an
// image without pixels gives -1 and changes nothing.
int16_t Img8Bit::ApplyLUT(const uint8_t lut[256]) {
  if (!lut || !IsAllocated()) return -1;
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    for (int32_t x = 0; x < iwidth; ++x) p[x] = lut[p[x]];
  }
  return 0;
}

int16_t Img8Bit::Threshold(int lo, int hi) {
  // The last test lets through lo == hi + 1, an empty range: with lo = 256 and hi = 255 the loop
  // below never runs, the table stays zero and the whole image turns 0.
  if (lo < 0 || hi > 255 || lo > hi + 1) return -1;
  uint8_t lut[256] = {0};
  for (int v = lo; v <= hi; ++v) lut[v] = 255;
  return ApplyLUT(lut);
}

int16_t Img8Bit::BlendByMask(const Img8Bit& mask, const Img8Bit& src) {
  // The mask sets the size of the work, so pixels of this image beyond it keep their values.
  const int32_t w = mask.iwidth, h = mask.iheight;
  if (!Covers(mask, w, h) || !Covers(src, w, h) || !Covers(*this, w, h)) return -1;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* p = lptr[r];
    const uint8_t* m = mask.lptr[r];
    const uint8_t* s = src.lptr[r];
    for (int32_t x = 0; x < w; ++x) {
      // The two end cases give what the formula would give, without the division. Between them the
      // quotient is cut, not rounded: s = 200, p = 100, m = 128 gives 38300 / 255 = 150.
      if (m[x] == 255)
        p[x] = s[x];
      else if (m[x] != 0)
        p[x] = static_cast<uint8_t>((s[x] * m[x] + p[x] * (255 - m[x])) / 255);
    }
  }
  return 0;
}

int16_t Img8Bit::BlendToValue(const Img8Bit& weight, uint8_t value) {
  const int32_t w = weight.iwidth, h = weight.iheight;
  if (!Covers(weight, w, h) || !Covers(*this, w, h)) return -1;
  const std::unique_ptr<uint8_t[]> table = image_detail::BlendToValueTable(value);
  if (!table) return -1;
  for (int32_t r = 0; r < h; ++r)
    image_detail::BlendRowToValue(lptr[r], weight.lptr[r], w, value, table.get());
  return 0;
}

int16_t Img8Bit::DivideByBackground(const Img8Bit& background) {
  if (!Covers(*this, iwidth, iheight) || !Covers(background, iwidth, iheight)) return -1;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[256 * 256]);
  if (!table) return -1;
  // The test p < b also guards the division, since b = 0 can never pass it and yields 255. For p =
  // 50 and b = 200 the entry is 12750 / 200 = 63, cut down.
  for (int p = 0; p < 256; ++p)
    for (int b = 0; b < 256; ++b) table[p * 256 + b] = p < b ? static_cast<uint8_t>(p * 255 / b) : 255;
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    const uint8_t* b = background.lptr[r];
    for (int32_t x = 0; x < iwidth; ++x) p[x] = table[p[x] * 256 + b[x]];
  }
  return 0;
}
