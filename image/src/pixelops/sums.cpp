// Accumulation of frames into sums, and division of sums back to 8-bit averages.
#include <memory>
#include <new>

#include "image/Img16Bit.h"
#include "image/Img32Bit.h"
#include "image/Img8Bit.h"
#include "pixelops/pixel_checks.h"

using image_detail::Covers;

// The 16-bit sum holds 257 frames of full white (257 x 255 = 65535); beyond that it can wrap
// around.
int16_t Img16Bit::Accumulate(const Img8Bit& img) {
  if (!Covers(*this, iwidth, iheight) || !Covers(img, iwidth, iheight)) return -1;
  for (int32_t r = 0; r < iheight; ++r) {
    uint16_t* s = lptr[r];
    const uint8_t* p = img.GetLine(r);
    for (int32_t x = 0; x < iwidth; ++x) s[x] = static_cast<uint16_t>(s[x] + p[x]);
  }
  return 0;
}

// Moves a running sum on by one frame without adding up the others: 1000 with 200 leaving and 50
// entering gives 850. The oldImg must be a frame that is part of the sum, with unchanged pixels.
int16_t Img16Bit::ReplaceInSum(const Img8Bit& newImg, const Img8Bit& oldImg) {
  if (!Covers(*this, iwidth, iheight) || !Covers(newImg, iwidth, iheight) || !Covers(oldImg, iwidth, iheight))
    return -1;
  for (int32_t r = 0; r < iheight; ++r) {
    uint16_t* s = lptr[r];
    const uint8_t* n = newImg.GetLine(r);
    const uint8_t* o = oldImg.GetLine(r);
    for (int32_t x = 0; x < iwidth; ++x) s[x] = static_cast<uint16_t>(s[x] - o[x] + n[x]);
  }
  return 0;
}

int16_t Img16Bit::Clear() {
  if (!IsAllocated()) return -1;
  for (int32_t r = 0; r < iheight; ++r)
    for (int32_t x = 0; x < iwidth; ++x) lptr[r][x] = 0;
  return 0;
}

// With 32 bits there is room for 16843009 full white frames.
int16_t Img32Bit::Accumulate(const Img8Bit& img) {
  if (!Covers(*this, iwidth, iheight) || !Covers(img, iwidth, iheight)) return -1;
  for (int32_t r = 0; r < iheight; ++r) {
    uint32_t* s = GetLine(r);
    const uint8_t* p = img.GetLine(r);
    for (int32_t x = 0; x < iwidth; ++x) s[x] += p[x];
  }
  return 0;
}

// Divides with rounding: a sum of 10 over 4 gives (10 + 2) / 4 = 3. The n should be at least the
// number of frames summed, as a quotient above 255 loses its high bits.
int16_t Img8Bit::DivideFrom16(const Img16Bit& sum, unsigned n) {
  if (n == 0 || !Covers(*this, iwidth, iheight) || !Covers(sum, iwidth, iheight)) return -1;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[65536]);
  if (!table) return -1;
  // One division per possible 16-bit sum, after which a pixel costs a single lookup.
  for (uint32_t s = 0; s < 65536; ++s) table[s] = static_cast<uint8_t>((s + n / 2) / n);
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    const uint16_t* s = sum.GetLine(r);
    for (int32_t x = 0; x < iwidth; ++x) p[x] = table[s[x]];
  }
  return 0;
}

// Rounds like DivideFrom16 but divides per pixel, since a table over 32-bit sums would be far too
// large.
int16_t Img8Bit::DivideFrom32(const Img32Bit& sum, unsigned n) {
  if (n == 0 || !Covers(*this, iwidth, iheight) || !Covers(sum, iwidth, iheight)) return -1;
  const uint32_t half = n / 2;
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    const uint32_t* s = sum.GetLine(r);
    for (int32_t x = 0; x < iwidth; ++x) p[x] = static_cast<uint8_t>((s[x] + half) / n);
  }
  return 0;
}
