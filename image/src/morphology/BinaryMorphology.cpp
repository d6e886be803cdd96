#include "image/BinaryMorphology.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/img_processing_trace.h"
#include "foundation/CPUInfo.h"

using image_analysis::ImgProcessingTrace;

namespace {

constexpr int kDiscRows = 11;
constexpr int kDiscRadius = 5;
// Half width of each row of the fixed disc (row 0: columns 4-6, row 4: 0-10, ...).
constexpr int kDiscHalfWidth[kDiscRows] = {1, 3, 4, 4, 5, 5, 5, 4, 4, 3, 1};

// One row of horizontal dilations of a source row by the half widths 1, 3, 4 and 5.
struct HorizontalRows {
  std::vector<uint8_t> h1, h3, h4, h5;
};

// The disc is the union of its rows, each a horizontal run, so the dilation is the maximum over
// the 11 rows of the source row dilated horizontally by that row's half width. The four
// horizontal dilations are built incrementally (1 -> 3 -> 4 -> 5) on padded rows.
int16_t DilateDisc11(const uint8_t* src, uint8_t* dst, int width, int height, int stride) {
  const int pad = kDiscRadius + 3;
  const int padded = stride + 2 * pad;
  std::vector<uint8_t> in(padded, 0), t(padded, 0);
  std::vector<HorizontalRows> ring(kDiscRows);
  for (HorizontalRows& r : ring) {
    r.h1.assign(padded, 0);
    r.h3.assign(padded, 0);
    r.h4.assign(padded, 0);
    r.h5.assign(padded, 0);
  }
  const std::vector<uint8_t> zero(padded, 0);
  auto kind = [&](int row, int half) -> const uint8_t* {
    if (row < 0 || row >= height) return zero.data() + pad;
    const HorizontalRows& r = ring[row % kDiscRows];
    switch (half) {
      case 1:
        return r.h1.data() + pad;
      case 3:
        return r.h3.data() + pad;
      case 4:
        return r.h4.data() + pad;
      default:
        return r.h5.data() + pad;
    }
  };
  for (int r = 0; r < height + kDiscRadius; ++r) {
    if (r < height) {
      const uint8_t* s = src + static_cast<size_t>(r) * stride;
      uint8_t* a = in.data() + pad;
      for (int x = 0; x < width; ++x) a[x] = s[x] ? 255 : 0;
      HorizontalRows& hr = ring[r % kDiscRows];
      uint8_t* __restrict h1 = hr.h1.data() + pad;
      uint8_t* __restrict h3 = hr.h3.data() + pad;
      uint8_t* __restrict h4 = hr.h4.data() + pad;
      uint8_t* __restrict h5 = hr.h5.data() + pad;
      uint8_t* __restrict tt = t.data() + pad;
      const int lo = -kDiscRadius, hi = stride + kDiscRadius;
      for (int x = lo; x < hi; ++x) h1[x] = std::max(std::max(a[x - 1], a[x]), a[x + 1]);
      for (int x = lo; x < hi; ++x) tt[x] = std::max(h1[x - 1], h1[x + 1]);  // half width 2
      for (int x = lo; x < hi; ++x) h3[x] = std::max(tt[x - 1], tt[x + 1]);
      for (int x = lo + 1; x < hi - 1; ++x) h4[x] = std::max(h3[x - 1], h3[x + 1]);
      for (int x = lo + 1; x < hi - 1; ++x) h5[x] = std::max(h4[x - 1], h4[x + 1]);
    }
    const int y = r - kDiscRadius;
    if (y < 0) continue;
    const uint8_t* rows[kDiscRows];
    for (int k = 0; k < kDiscRows; ++k) rows[k] = kind(y - kDiscRadius + k, kDiscHalfWidth[k]);
    uint8_t* __restrict d = dst + static_cast<size_t>(y) * stride;
    for (int x = 0; x < stride; ++x) {
      uint8_t m = std::max(std::max(rows[0][x], rows[1][x]), std::max(rows[2][x], rows[3][x]));
      m = std::max(m, std::max(std::max(rows[4][x], rows[5][x]), std::max(rows[6][x], rows[7][x])));
      d[x] = std::max(m, std::max(std::max(rows[8][x], rows[9][x]), rows[10][x]));
    }
  }
  return 0;
}

}  // namespace

int16_t DilateBinary_DiscDiameter11_MMX(const uint8_t* src, uint8_t* dst, int width, int height, int stride) {
  CPUInfo cpu;
  if (!cpu.QueryCPUInfo()) {
    ImgProcessingTrace().Error("DilateBinary_DiscDiameter11_MMX(): CPUInfo::QueryCPUInfo() failed!");
    return -1;
  }
  if (!src || !dst || width <= 0 || height <= 0 || stride < width) return -1;
  if (cpu.HasMMX() || cpu.HasSSE2()) {
    try {
      return DilateDisc11(src, dst, width, height, stride);
    } catch (...) {
      return -1;  // no work buffer
    }
  }
  // Fallback: the general structuring-element dilation with the midpoint disc of radius 5.
  Img8Bit in;
  if (in.Alloc(width, height, true) != 0) {
    ImgProcessingTrace().Error("DilateBinary_DiscDiameter11_MMX(): Img8Bit::SetMemPtr() failed!");
    return -1;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(in.GetMemPtr() + static_cast<size_t>(y) * width, src + static_cast<size_t>(y) * stride,
                width);
  Img8Bit out(in);
  Img8Bit disc;
  MakeDiscImage(disc, kDiscRadius);
  int16_t r = DilatateBinaryStructure(in, out, disc);
  if (r != 0) {
    ImgProcessingTrace().Error("DilateBinary_DiscDiameter11_MMX(): ErodeBinaryDisc() failed!");
    return r;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, out.GetMemPtr() + static_cast<size_t>(y) * width,
                width);
  return 0;
}

int16_t DilatateBinaryStructure(const Img8Bit& input, Img8Bit& output, const Img8Bit& element) {
  if (!input.IsAllocated()) {
    ImgProcessingTrace().Error("DilatateBinaryStructure:InputImage is not allocated");
    return -1;
  }
  if (!element.IsAllocated()) return -1;
  const int W = input.GetWidth();
  const int H = input.GetHeight();
  if (!output.IsAllocated() || output.GetWidth() != W || output.GetHeight() != H) {
    output.Free();
    if (output.Alloc(W, H, false) != 0) return -1;
  }
  const int w = element.GetWidth();
  const int h = element.GetHeight();
  const int rx = w / 2, ry = h / 2;
  // The element padded to whole 4-byte groups, and the last set column of each row's run.
  const int wp = (w - w % 4) + 4;
  std::vector<uint8_t> padded(static_cast<size_t>(wp) * h, 0);
  std::vector<int> last(h, -1);
  for (int k = 0; k < h; ++k) {
    const uint8_t* e = element.GetLine(k);
    std::memcpy(&padded[static_cast<size_t>(k) * wp], e, w);
    for (int x = 0; x < w; ++x)
      if (e[x]) last[k] = x;
  }
  const int xEnd = W - rx - (4 - w % 4);
  for (int y = 0; y < H; ++y) {
    const uint8_t* in = input.GetLine(y);
    bool prev = false;
    for (int x = rx; x < xEnd; ++x) {
      if (!in[x]) {
        prev = false;
        continue;
      }
      for (int k = 0; k < h; ++k) {
        const int oy = y - ry + k;
        if (oy < 0 || oy >= H) continue;
        uint8_t* o = output.GetLine(oy) + (x - rx);
        if (!prev) {
          const uint8_t* e = &padded[static_cast<size_t>(k) * wp];
          for (int i = 0; i < wp; ++i) o[i] |= e[i];
        } else if (last[k] >= 0) {
          o[last[k]] = 255;
        }
      }
      prev = true;
    }
  }
  return 0;
}

Img8Bit& MakeDiscImage(Img8Bit& image, int radius) {
  if (radius < 0) return image;
  const int n = 2 * radius + 1;
  if (image.Alloc(n, n, false) != 0) return image;
  image.Fill(0);
  std::vector<int> lo(n, -1), hi(n, -1);
  auto span = [&](int row, int a, int b) {
    lo[row] = a;
    hi[row] = b;
  };
  int x = radius, y = 0, d = 3 - 2 * radius;
  while (x >= y) {
    span(radius - y, radius - x, radius + x);
    span(radius + y, radius - x, radius + x);
    span(radius - x, radius - y, radius + y);
    span(radius + x, radius - y, radius + y);
    if (d < 0) {
      d += 4 * y + 6;
    } else {
      d += 4 * (y - x) + 10;
      --x;
    }
    ++y;
  }
  for (int r = 0; r < n; ++r)
    if (lo[r] >= 0) std::memset(image.GetLine(r) + lo[r], 255, hi[r] - lo[r] + 1);
  return image;
}
