// Crop, rectangle fill, stripe composition and flips.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/Img8Bit.h"
#include "pixelops/pixel_checks.h"

using image_detail::Covers;
using image_detail::RectInside;

// Copies the rectangle to the top left corner of this image, which may be larger; pixels outside
// the copied area keep their values.
int16_t Img8Bit::CropFrom(const Img8Bit& src, const RECT& r) {
  if (!src.IsAllocated() || !IsAllocated() || !RectInside(r, src.iwidth, src.iheight)) return -1;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w > iwidth || h > iheight) return -1;
  // Cropping an image into itself works: rows move up or stay, so a source row is read before it
  // is overwritten, and memmove copes with overlap within a row.
  for (int32_t y = r.top; y < r.bottom; ++y)
    std::memmove(lptr[y - r.top], src.lptr[y] + r.left, static_cast<size_t>(w));
  return 0;
}

int16_t Img8Bit::FillRect(const RECT& r, uint8_t value) {
  if (!IsAllocated() || !RectInside(r, iwidth, iheight)) return -1;
  for (int32_t y = r.top; y < r.bottom; ++y)
    std::memset(lptr[y] + r.left, value, static_cast<size_t>(r.right - r.left));
  return 0;
}

// Cuts src into four equal stripes and stacks them with gaps[i] rows before stripe i. With 400
// rows and gaps 10, 20, 20, 20 they start at 10, 130, 250 and 370. The src must be another image,
// since Fill runs before the copy.
int16_t Img8Bit::ComposeStripes(const Img8Bit& src, const int32_t* gaps, uint8_t fill) {
  if (src.iheight % 4 != 0) return -1;
  if (!gaps || !src.IsAllocated() || !IsAllocated() || src.iwidth > iwidth) return -1;
  const int64_t q = src.iheight / 4;
  int64_t start[4];
  start[0] = gaps[0];
  for (int i = 1; i < 4; ++i) start[i] = start[i - 1] + q + gaps[i];
  // Every stripe must land inside the target.
  for (int i = 0; i < 4; ++i)
    if (start[i] < 0 || start[i] + q > iheight) return -1;
  int16_t result = Fill(fill);
  if (result < 0) return result;
  for (int i = 0; i < 4; ++i)
    for (int64_t j = 0; j < q; ++j)
      std::memcpy(lptr[start[i] + j], src.lptr[i * q + j], static_cast<size_t>(src.iwidth));
  return 0;
}

// Unlike the operations above, an unallocated image counts as success here.
int16_t Img8Bit::FlipHorizontal() {
  if (!IsAllocated() || iwidth <= 1) return 0;
  for (int32_t r = 0; r < iheight; ++r) std::reverse(lptr[r], lptr[r] + iwidth);
  return 0;
}

int16_t Img8Bit::FlipVertical() {
  if (!IsAllocated() || iheight <= 1) return 0;
  const size_t w = static_cast<size_t>(iwidth);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[w]);
  // With an odd height the middle row stays: of 5 rows, 0 swaps with 4 and 1 with 3.
  for (int32_t y = 0; y < iheight / 2; ++y) {
    uint8_t* a = lptr[y];
    uint8_t* b = lptr[iheight - 1 - y];
    if (row) {
      std::memcpy(row.get(), a, w);
      std::memcpy(a, b, w);
      std::memcpy(b, row.get(), w);
    } else {
      std::swap_ranges(a, a + w, b);  // no buffer: swap in place
    }
  }
  return 0;
}
