// Histogram of a sub-sampled rectangle, grey level search, gain image and gradients.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "image/Img32Bit.h"
#include "image/Img8Bit.h"
#include "pixelops/pixel_checks.h"

using image_detail::Covers;

// Samples the rectangle at its top left corner and then in steps: w = 10 with stepX = 3 reads
// offsets 0, 3, 6 and 9. The caller provides 256 counters; they and mean are untouched when -1 is
// returned.
int16_t Img8Bit::GetSectionHistogram(unsigned x, unsigned y, unsigned w, unsigned h, unsigned stepX,
                                     unsigned stepY, uint32_t* hist, double* mean) {
  if (!IsAllocated() || !hist || !mean || stepX == 0 || stepY == 0) return -1;
  const uint64_t width = static_cast<uint64_t>(iwidth), height = static_cast<uint64_t>(iheight);
  // Added in 64 bits, because x + w could wrap around in unsigned and pass the test.
  if (static_cast<uint64_t>(x) + w > width || static_cast<uint64_t>(y) + h > height) return -1;
  // With steps of at least 1 this rules out an empty rectangle too, so count is not 0 in the
  // division.
  if (w < stepX || h < stepY) return -1;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(iwidth)]);
  if (!row) return -1;
  std::memset(hist, 0, 256 * sizeof(uint32_t));
  *mean = 0.0;
  double sum = 0.0;
  uint64_t count = 0;
  for (uint64_t r = y; r < static_cast<uint64_t>(y) + h; r += stepY) {
    std::memcpy(row.get(), lptr[r], static_cast<size_t>(iwidth));
    for (uint64_t c = x; c < static_cast<uint64_t>(x) + w; c += stepX) {
      const uint8_t v = row[c];
      sum += v;
      ++hist[v];
      ++count;
    }
  }
  *mean = sum / static_cast<double>(count);
  return 0;
}

// Returns the darkest grey level that occurs at least minCount times. 255 can also mean that no
// level qualifies or that the histogram failed; a minCount of 0 yields 0 on a readable image.
uint8_t Img8Bit::FindGrayWithCount(unsigned minCount) {
  uint32_t hist[256];
  double mean = 0.0;
  if (GetSectionHistogram(0, 0, static_cast<unsigned>(iwidth), static_cast<unsigned>(iheight), 1, 1, hist,
                          &mean) != 0)
    return 255;
  for (int v = 0; v < 256; ++v)
    if (hist[v] >= minCount) return static_cast<uint8_t>(v);
  return 255;
}

int16_t Img8Bit::CalcGainImage(Img32Bit& gain) const {
  if (!Covers(*this, iwidth, iheight) || !Covers(gain, iwidth, iheight)) return -1;
  for (int32_t r = 0; r < iheight; ++r) {
    const uint8_t* p = lptr[r];
    float* g = gain.GetFloatLine(r);
    // The factor lifts a pixel to 255: grey 51 gets 5. Zero would divide by zero and gets the same
    // factor as grey 1.
    for (int32_t x = 0; x < iwidth; ++x) g[x] = p[x] == 0 ? 255.0f : 255.0f / p[x];
  }
  return 0;
}

// Replaces each inner pixel by the absolute difference of its two neighbours, not halved, so 200
// and 60 give 140. The first and last pixel along the direction keep their grey value.
int16_t Img8Bit_Gradient_XY(Img8Bit& img, bool alongRows) {
  if (!img.IsAllocated()) return -1;
  const int32_t w = img.GetWidth(), h = img.GetHeight();
  const int32_t length = alongRows ? w : h;
  if (length <= 0) return 0;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
  if (!buf) return -1;
  if (alongRows) {
    for (int32_t r = 0; r < h; ++r) {
      uint8_t* row = img.GetLine(r);
      std::memcpy(buf.get(), row, static_cast<size_t>(w));
      for (int32_t x = 1; x < w - 1; ++x) row[x] = static_cast<uint8_t>(std::abs(buf[x + 1] - buf[x - 1]));
    }
  } else {
    for (int32_t c = 0; c < w; ++c) {
      // The result is written in place, so the differences need a copy: the previous neighbour has
      // already been replaced.
      for (int32_t y = 0; y < h; ++y) buf[y] = img.GetLine(y)[c];
      for (int32_t y = 1; y < h - 1; ++y)
        img.GetLine(y)[c] = static_cast<uint8_t>(std::abs(buf[y + 1] - buf[y - 1]));
    }
  }
  return 0;
}
