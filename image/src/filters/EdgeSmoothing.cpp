#include "image/EdgeSmoothing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/img_processing_trace.h"

using image_analysis::ImgProcessingTrace;

namespace {

// Allocates dst with the given size (bottom-up) unless it already holds pixels of that size.
int16_t EnsureSize(Img8Bit& dst, int w, int h) {
  if (dst.IsAllocated() && dst.GetWidth() == w && dst.GetHeight() == h) return 0;
  if (dst.IsAllocated()) dst.Free();
  return dst.Alloc(w, h, true);
}

}  // namespace

int16_t EdgeTruncate(Img8Bit& image, int n) {
  if (!image.IsAllocated()) {
    ImgProcessingTrace().Error("EdgeTruncate: input image is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  // Rows n and H-n-1 (and the same columns) must exist to be copied from.
  if (n < 0 || w <= n || h <= n) return -1;
  for (int y = 0; y < n; ++y) {
    std::memcpy(image.GetLine(y), image.GetLine(n), w);
    std::memcpy(image.GetLine(h - 1 - y), image.GetLine(h - n - 1), w);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetLine(y);
    std::memset(row, row[n], n);
    std::memset(row + w - n, row[w - n - 1], n);
  }
  return 0;
}

int16_t Img8Bit_SetEdge(Img8Bit& image, int n, uint8_t value) {
  if (!image.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_SetEdge:InputImage is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  if (n <= 0) return 0;
  const int nr = n < h ? n : h;
  const int nc = n < w ? n : w;
  for (int y = 0; y < nr; ++y) {
    std::memset(image.GetLine(y), value, w);
    std::memset(image.GetLine(h - 1 - y), value, w);
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetLine(y);
    std::memset(row, value, nc);
    std::memset(row + w - nc, value, nc);
  }
  return 0;
}

int16_t Img32Bit_SetEdge(Img32Bit& image, int n, int value) {
  if (!image.IsAllocated()) {
    ImgProcessingTrace().Error("Img32Bit_SetEdge:InputImage is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  if (n <= 0) return 0;
  const uint32_t v = static_cast<uint32_t>(value) & 0xFFu;
  const int nr = n < h ? n : h;
  const int nc = n < w ? n : w;
  for (int y = 0; y < nr; ++y) {
    uint32_t* top = image.GetLine(y);
    uint32_t* bottom = image.GetLine(h - 1 - y);
    for (int x = 0; x < w; ++x) top[x] = bottom[x] = v;
  }
  for (int y = 0; y < h; ++y) {
    uint32_t* row = image.GetLine(y);
    for (int x = 0; x < nc; ++x) row[x] = row[w - 1 - x] = v;
  }
  return 0;
}

int16_t Img8Bit_EdgeCut(const Img8Bit& src, Img8Bit& dst, int n) {
  if (!src.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_EdgeCut:InputImage is not allocated");
    return -1;
  }
  if (n < 0) return -1;
  const int w = src.GetWidth() - 2 * n;
  const int h = src.GetHeight() - 2 * n;
  dst.Free();
  if (w <= 0 || h <= 0) return -1;
  int16_t r = dst.Alloc(w, h, true);
  if (r != 0) return r;
  for (int y = 0; y < h; ++y) std::memcpy(dst.GetLine(y), src.GetLine(y + n) + n, w);
  return 0;
}

int16_t Img8Bit_EdgeExtend(const Img8Bit& src, Img8Bit& dst, int n, uint8_t fill) {
  if (!src.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_EdgeExtend:InputImage is not allocated");
    return -1;
  }
  if (n < 0) return -1;
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  int16_t r = dst.Alloc(w + 2 * n, h + 2 * n, true);
  if (r != 0) return r;
  if (fill != 0 && dst.Fill(fill) != 0) {
    ImgProcessingTrace().Error("Img8Bit_EdgeExtend:Fill is failed");
    return -1;
  }
  for (int y = 0; y < h; ++y) std::memcpy(dst.GetLine(y + n) + n, src.GetLine(y), w);
  return 0;
}

namespace {

// Running n x n window sums over rows hn .. H-hn-1 and columns hn .. W-hn-1 (hn = n / 2):
// rowSums(y, out) writes the sums of n pixels centred on each column of row y, emit(y, col)
// receives the column sums of the window centred on row y. The row sums live in a ring of n + 1
// rows (the window plus the row about to enter), so the work stays in cache however tall the
// image is. Rows are emitted before any row below the window is read, so emit may write a row
// that rowSums has already passed.
template <class RowSums, class Emit>
void WindowSums(Img32Bit& ring, int w, int h, int n, RowSums rowSums, Emit emit) {
  const int hn = n / 2;
  const int slots = n + 1;
  std::vector<uint32_t> col(w, 0);
  for (int y = 0; y < n; ++y) {
    uint32_t* sums = ring.GetLine(y % slots);
    rowSums(y, sums);
    for (int x = hn; x < w - hn; ++x) col[x] += sums[x];
  }
  for (int y = hn; y < h - hn; ++y) {
    emit(y, col.data());
    if (y + hn + 1 < h) {
      uint32_t* add = ring.GetLine((y + hn + 1) % slots);
      const uint32_t* sub = ring.GetLine((y - hn) % slots);
      rowSums(y + hn + 1, add);
      for (int x = hn; x < w - hn; ++x) col[x] += add[x] - sub[x];
    }
  }
}

// floor(x / d) for every x up to xMax as a multiply and a shift, which costs a fraction of a
// division per pixel. With m = ceil(2^k / d) and xMax * d < 2^k the result is exact; for xMax
// below 2^31 the smallest such k keeps x * m below 2^63.
class WindowDivider {
 public:
  WindowDivider(uint32_t d, uint64_t xMax) : d_(d), exact_(d > 0 && xMax < (uint64_t{1} << 31)) {
    if (!exact_) return;
    while ((xMax * d) >> shift_) ++shift_;
    m_ = ((uint64_t{1} << shift_) + d - 1) / d;
  }
  uint32_t operator()(uint32_t x) const {
    return exact_ ? static_cast<uint32_t>((x * m_) >> shift_) : x / d_;
  }

 private:
  uint32_t d_;
  bool exact_;
  uint64_t m_ = 0;
  int shift_ = 0;
};

// The ring of WindowSums for a window of n rows; 0 or the allocation's result.
int16_t AllocRing(Img32Bit& ring, int w, int n) {
  return ring.Alloc(w, n > 0 ? n + 1 : 1, false);
}

}  // namespace

int16_t Img8Bit_SmoothImg(Img8Bit& src, Img8Bit& dst, int n) {
  if (!src.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_SmoothImg: input image is not allocated");
    return -1;
  }
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  Img32Bit ring;
  int16_t r = AllocRing(ring, w, n);
  if (!ring.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_SmoothImg: tmp image is not allocated");
    return r != 0 ? r : -1;
  }
  if (n <= 0 || EdgeTruncate(src, n) != 0) return -1;
  if (EnsureSize(dst, w, h) != 0) return -1;
  const int hn = n / 2;
  const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  const WindowDivider mean(area, uint64_t{255} * area);
  WindowSums(
      ring, w, h, n,
      [&](int y, uint32_t* out) {
        const uint8_t* p = src.GetLine(y);
        uint32_t s = 0;
        for (int x = 0; x < n; ++x) s += p[x];
        for (int x = hn; x < w - hn; ++x) {
          out[x] = s;
          if (x + hn + 1 < w) s += p[x + hn + 1] - p[x - hn];
        }
      },
      [&](int y, const uint32_t* col) {
        uint8_t* out = dst.GetLine(y);
        for (int x = hn; x < w - hn; ++x) out[x] = static_cast<uint8_t>(mean(col[x]));
      });
  // The band is written last: when dst is src, the sums still read the source's own border.
  Img8Bit_SetEdge(dst, hn, 255);
  return 0;
}

int16_t Img8Bit_StdvImg(const Img8Bit& image, const Img8Bit& mean, Img8Bit& dst, int n) {
  if (!image.IsAllocated() || !mean.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_StdvImg: input image is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  if (mean.GetWidth() != w || mean.GetHeight() != h || n <= 0 || w < n || h < n) return -1;
  const int hn = n / 2;
  Img32Bit ring;
  if (AllocRing(ring, w, n) != 0) return -1;
  if (EnsureSize(dst, w, h) != 0) return -1;
  // floor(sqrt(s / n^2)) is floor(sqrt(floor(s / n^2))), and the single-precision root of an
  // integer below 2^16 never rounds up to the next integer.
  const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  const WindowDivider variance(area, uint64_t{255 * 255} * area);
  WindowSums(
      ring, w, h, n,
      [&](int y, uint32_t* out) {
        const uint8_t* a = image.GetLine(y);
        const uint8_t* m = mean.GetLine(y);
        auto sq = [&](int x) {
          int d = static_cast<int>(m[x]) - static_cast<int>(a[x]);
          return static_cast<uint32_t>(d * d);
        };
        uint32_t s = 0;
        for (int x = 0; x < n; ++x) s += sq(x);
        for (int x = hn; x < w - hn; ++x) {
          out[x] = s;
          if (x + hn + 1 < w) s += sq(x + hn + 1) - sq(x - hn);
        }
      },
      [&](int y, const uint32_t* col) {
        uint8_t* out = dst.GetLine(y);
        for (int x = hn; x < w - hn; ++x)
          out[x] = static_cast<uint8_t>(static_cast<int>(std::sqrt(static_cast<float>(variance(col[x])))));
      });
  Img8Bit_SetEdge(dst, hn, 0);
  return 0;
}

int16_t Img8Bit_SubSampling(const Img8Bit& src, Img8Bit& dst, int stepX, int stepY, SIZE reduced) {
  if (!src.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_SubSampling:InputImage is not allocated");
    return -1;
  }
  if (stepX < 1 || stepY < 1) return -1;
  if (!dst.IsAllocated()) {
    int16_t r = dst.Alloc(reduced, true);
    if (r != 0) return r;
  }
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  // At least one row and one column are taken; never more than the destination holds.
  int rows = h >= stepY ? (h - stepY) / stepY + 1 : 1;
  int cols = w >= stepX ? (w - stepX) / stepX + 1 : 1;
  if (rows > dst.GetHeight()) rows = dst.GetHeight();
  if (cols > dst.GetWidth()) cols = dst.GetWidth();
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src.GetLine(i * stepY);
    uint8_t* d = dst.GetLine(i);
    if (stepX == 1) {
      std::memcpy(d, s, cols);
    } else {
      for (int j = 0; j < cols; ++j) d[j] = s[j * stepX];
    }
  }
  return 0;
}

int16_t Img8Bit_SubSampling_inv(const Img8Bit& src, Img8Bit& dst, int stepX, int stepY) {
  if (!src.IsAllocated() || !dst.IsAllocated()) {
    ImgProcessingTrace().Error("Img8Bit_SubSampling_inv:InputImage is not allocated");
    return -1;
  }
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  const int bigW = dst.GetWidth();
  const int bigH = dst.GetHeight();
  if (stepX < 1 || stepY < 1 || w < 1 || h < 1 || bigW < w * stepX || bigH < h * stepY) return -1;
  std::vector<uint8_t> row;
  try {
    row.resize(bigW);
  } catch (...) {
    ImgProcessingTrace().Error("Img8Bit_SubSampling_inv:out of memory");
    return -1;
  }
  for (int i = 0; i < h; ++i) {
    const uint8_t* s = src.GetLine(i);
    uint8_t* o = row.data();
    for (int j = 0; j < w; ++j, o += stepX) std::memset(o, s[j], stepX);
    std::memset(o, s[w - 1], bigW - w * stepX);
    for (int k = 0; k < stepY; ++k) std::memcpy(dst.GetLine(i * stepY + k), row.data(), bigW);
  }
  for (int y = h * stepY; y < bigH; ++y) std::memcpy(dst.GetLine(y), row.data(), bigW);
  return 0;
}

int16_t InverseImage(Img8Bit& image) {
  if (!image.IsAllocated()) {
    ImgProcessingTrace().Error("InverseImage:InputImage is not allocated");
    return -1;
  }
  const int w = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.GetLine(y);
    for (int x = 0; x < w; ++x) p[x] = static_cast<uint8_t>(255 - p[x]);
  }
  return 0;
}
