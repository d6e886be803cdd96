/*
 * Dilates binary 8-bit images. The diameter 11 entry point checks its arguments and runs
 * DilateDisc11, a template over SSE2 or AVX2 kernels that combines widened rows from a ring. On a
 * CPU reporting neither MMX nor SSE2 it builds a disc with MakeDiscImage and passes it to
 * DilatateBinaryStructure, which stamps an element around set pixels.
 */
#include "image/BinaryMorphology.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/img_processing_trace.h"
#include "core/byte_vec.h"
#include "core/simd_target.h"
#include "foundation/CPUInfo.h"

using image_analysis::ImgProcessingTrace;

#define ORVA_INLINE inline __attribute__((always_inline))

namespace {

constexpr int kDiscRows = 11;
constexpr int kDiscRadius = 5;
// Half width of each row of the fixed disc (row 0: columns 4-6, row 4: 0-10, ...).
constexpr int kDiscHalfWidth[kDiscRows] = {1, 3, 4, 4, 5, 5, 5, 4, 4, 3, 1};

namespace sse2 {
using Vec = byte_vec::Sse2;
#include "morphology/disc_dilate_kernel.inc"
}  // namespace sse2

ORVA_AVX2_BEGIN
namespace avx2 {
using Vec = byte_vec::Avx2;
#include "morphology/disc_dilate_kernel.inc"
}  // namespace avx2
ORVA_AVX2_END

// The disc is the union of its rows, each a horizontal run, so the dilation is the maximum over
// the 11 rows of the source row dilated horizontally by that row's half width. The four
// horizontal dilations are built incrementally (1 -> 2 -> 3 -> 4 -> 5) on zero-padded rows kept
// in a ring of 11 source rows.
template <class Kernels>
int16_t DilateDisc11(const uint8_t* src, uint8_t* dst, int width, int height, int stride) {
  constexpr int lanes = 32;
  // Room on both sides for the 5 columns the disc reaches out plus 32 spare bytes. Row pointers
  // start at + pad, which makes column -5 a valid index.
  const int pad = kDiscRadius + lanes;
  const int padded = stride + 2 * pad + 2 * lanes;
  struct Rows {
    std::vector<uint8_t> h1, h3, h4, h5;
  };
  std::vector<uint8_t> in(padded, 0), t(padded, 0);
  std::vector<Rows> ring(kDiscRows);
  for (Rows& r : ring) {
    r.h1.assign(padded, 0);
    r.h3.assign(padded, 0);
    r.h4.assign(padded, 0);
    r.h5.assign(padded, 0);
  }
  const std::vector<uint8_t> zero(padded, 0);
  auto kind = [&](int row, int half) -> const uint8_t* {
    // Rows outside the image count as background. They must not go through the ring, where the
    // modulo would give a negative slot or the runs of another row.
    if (row < 0 || row >= height) return zero.data() + pad;
    const Rows& r = ring[row % kDiscRows];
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
  // Output lags input by 5 rows because row y needs source rows y - 5 to y + 5. At r = 12 the
  // output row is 7 and the ring holds rows 2 to 12, row 12 having just replaced row 1 in slot 1.
  // The 5 extra turns write the last output rows.
  for (int r = 0; r < height + kDiscRadius; ++r) {
    if (r < height) {
      Rows& hr = ring[r % kDiscRows];
      Kernels::Normalise(src + static_cast<size_t>(r) * stride, in.data() + pad, width);
      Kernels::Horizontal(in.data() + pad, t.data() + pad, hr.h1.data() + pad, hr.h3.data() + pad,
                          hr.h4.data() + pad, hr.h5.data() + pad, -kDiscRadius, stride + kDiscRadius);
    }
    const int y = r - kDiscRadius;
    if (y < 0) continue;
    const uint8_t* rows[kDiscRows];
    for (int k = 0; k < kDiscRows; ++k) rows[k] = kind(y - kDiscRadius + k, kDiscHalfWidth[k]);
    // Covers the whole stride, so destination bytes between width and stride are written too.
    Kernels::Vertical(rows, dst + static_cast<size_t>(y) * stride, stride);
  }
  return 0;
}

struct Sse2Kernels {
  static void Normalise(const uint8_t* s, uint8_t* a, int w) { sse2::Normalise(s, a, w); }
  static void Horizontal(const uint8_t* a, uint8_t* t, uint8_t* h1, uint8_t* h3, uint8_t* h4, uint8_t* h5,
                         int lo, int hi) {
    sse2::Horizontal(a, t, h1, h3, h4, h5, lo, hi);
  }
  static void Vertical(const uint8_t* const* rows, uint8_t* d, int n) { sse2::Vertical(rows, d, n); }
};

ORVA_AVX2_BEGIN
struct Avx2Kernels {
  static void Normalise(const uint8_t* s, uint8_t* a, int w) { avx2::Normalise(s, a, w); }
  static void Horizontal(const uint8_t* a, uint8_t* t, uint8_t* h1, uint8_t* h3, uint8_t* h4, uint8_t* h5,
                         int lo, int hi) {
    avx2::Horizontal(a, t, h1, h3, h4, h5, lo, hi);
  }
  static void Vertical(const uint8_t* const* rows, uint8_t* d, int n) { avx2::Vertical(rows, d, n); }
};
ORVA_AVX2_END

int16_t DilateDisc11Fast(const uint8_t* src, uint8_t* dst, int width, int height, int stride) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? DilateDisc11<Avx2Kernels>(src, dst, width, height, stride)
              : DilateDisc11<Sse2Kernels>(src, dst, width, height, stride);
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
      return DilateDisc11Fast(src, dst, width, height, stride);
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
  // Starts as a copy of the input because DilatateBinaryStructure ORs into an output of matching
  // size. Set pixels near the left and right edges, which it does not stamp, survive that way.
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

// Within a horizontal run of set pixels, just the first one needs the whole element. One step to
// the right adds a single new column per element row: a row with columns 2 to 8 set covers 3 to 9
// after the step, and 9 is new. This relies on element rows without gaps. Content already in an
// output of the right size is kept.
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
  // A width of 11 gives wp = 12, and so does a width of 8, so a row ends with at least one zero
  // column.
  std::vector<uint8_t> padded(static_cast<size_t>(wp) * h, 0);
  std::vector<int> last(h, -1);
  for (int k = 0; k < h; ++k) {
    const uint8_t* e = element.GetLine(k);
    std::memcpy(&padded[static_cast<size_t>(k) * wp], e, w);
    for (int x = 0; x < w; ++x)
      if (e[x]) last[k] = x;
  }
  // Keeps the wp-byte stamps inside the row: W = 100 and w = 11 give xEnd = 94, and x = 93 writes
  // columns 88 to 99. Set pixels left of rx or from xEnd on are not spread.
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

// Draws a filled disc with the midpoint circle algorithm, four mirrored rows per step. A row can
// be set again by a later step, whose span is wider and replaces the earlier one. For radius 2,
// row 0 first gets column 2 and then columns 1 to 3, and the half widths end as 1, 2, 2, 2, 1.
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
