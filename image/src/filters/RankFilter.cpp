#include "image/RankFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/rank_network.h"
#include "simd_rows/pick_rows.h"

namespace {

// Index i of a row or column of n reflected about the first and the last one (not repeated).
inline int Mirror(int i, int n) {
  return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i);
}

// Extended row e (source row e - ry, mirrored) into row, which holds w + 2rx pixels.
void ExtendedRow(const Img8Bit& src, int rx, int ry, int e, uint8_t* row) {
  const int w = src.GetWidth();
  std::memcpy(row + rx, src.GetLine(Mirror(e - ry, src.GetHeight())), w);
  for (int j = 1; j <= rx; ++j) {
    row[rx - j] = row[rx + j];
    row[rx + w - 1 + j] = row[rx + w - 1 - j];
  }
}

// (W + 2rx) x (H + 2ry) copy of src with a border mirrored about the edge pixel (not repeated);
// ext keeps its memory when it already has that size, as every pixel is written.
int16_t ExtendBorder(const Img8Bit& src, int rx, int ry, Img8Bit& ext) {
  const int eh = src.GetHeight() + 2 * ry;
  const int16_t r = ext.Alloc(src.GetWidth() + 2 * rx, eh, src.IsBottomUp());
  if (r != 0) return r;
  for (int e = 0; e < eh; ++e) ExtendedRow(src, rx, ry, e, ext.GetLine(e));
  return 0;
}

// The selection networks over a ring of the 2ry + 1 extended rows of the window, filled one row
// ahead of the output row: the source is read once and the window stays in cache, however large
// the frame (walking a frame-sized extended copy in column strips costs a page walk per row).
int16_t NetworkKernel(const Img8Bit& src, Img8Bit& dst, int rx, int ry, int rank, const RECT& region,
                      Img8Bit& ring) {
  const int rows = 2 * ry + 1;
  const int16_t r = ring.Alloc(src.GetWidth() + 2 * rx, rows, false);
  if (r != 0) return r;
  std::vector<const uint8_t*> window(rows);
  for (int e = region.top; e < region.top + 2 * ry; ++e) ExtendedRow(src, rx, ry, e, ring.GetLine(e % rows));
  for (int y = region.top; y < region.bottom; ++y) {
    ExtendedRow(src, rx, ry, y + 2 * ry, ring.GetLine((y + 2 * ry) % rows));
    for (int i = 0; i < rows; ++i) window[i] = ring.GetLine((y + i) % rows);
    uint8_t* out[] = {dst.GetLine(y)};
    rank_network::Run(window.data(), out, rx, ry, rank, region.left, region.right, 0, 1);
  }
  return 0;
}

template <bool kMax>
inline uint8_t Pick(uint8_t a, uint8_t b) {
  return kMax ? (a > b ? a : b) : (a < b ? a : b);
}

// Separable minimum or maximum over the mirrored source, without an extended copy: the
// horizontal results of the 2ry + 1 window rows are kept in a ring, so the work stays in cache;
// only the rx columns at each side read through the mirror. src must not be dst.
template <bool kMax>
int16_t MinMaxKernel(const Img8Bit& src, Img8Bit& dst, int rx, int ry) {
  const int w = src.GetWidth(), h = src.GetHeight();
  const int rows = 2 * ry + 1;
  Img8Bit ring;
  const int16_t r = ring.Alloc(w, rows, false);
  if (r != 0) return r;
  const int inner = w > 2 * rx ? w - 2 * rx : 0;  // columns whose window lies inside the row
  auto horizontal = [&](int e) {
    const uint8_t* row = src.GetLine(Mirror(e - ry, h));
    uint8_t* out = ring.GetLine(e % rows);
    if (inner > 0) pick_rows::Across(kMax, out + rx, row, 2 * rx + 1, inner);
    for (int i = 0; i < w; ++i) {
      if (i == rx && inner > 0) i += inner;
      if (i >= w) break;
      uint8_t m = row[Mirror(i - rx, w)];
      for (int k = i - rx + 1; k <= i + rx; ++k) m = Pick<kMax>(m, row[Mirror(k, w)]);
      out[i] = m;
    }
  };
  std::vector<const uint8_t*> window(rows);
  for (int k = 0; k < rows; ++k) window[k] = ring.GetLine(k);
  for (int e = 0; e < 2 * ry; ++e) horizontal(e);
  for (int y = 0; y < h; ++y) {
    horizontal(y + 2 * ry);
    pick_rows::Down(kMax, dst.GetLine(y), window.data(), rows, w);
  }
  return 0;
}

// Sliding 256-bin histogram per row, with 16 coarse bins to find the rank quickly.
void HistogramKernel(const Img8Bit& ext, Img8Bit& dst, int rx, int ry, int rank, const RECT& region) {
  const int n = (2 * rx + 1) * (2 * ry + 1);
  const bool reachable = rank < n;
  const int need = rank + 1;
  for (int y = region.top; y < region.bottom; ++y) {
    uint32_t fine[256] = {};
    uint32_t coarse[16] = {};
    auto add = [&](uint8_t v) {
      ++fine[v];
      ++coarse[v >> 4];
    };
    auto remove = [&](uint8_t v) {
      --fine[v];
      --coarse[v >> 4];
    };
    const int x0 = region.left;
    for (int i = 0; i <= 2 * ry; ++i) {
      const uint8_t* row = ext.GetLine(y + i);
      for (int j = 0; j <= 2 * rx; ++j) add(row[x0 + j]);
    }
    uint8_t* out = dst.GetLine(y);
    for (int x = x0; x < region.right; ++x) {
      if (reachable) {
        if (need <= 0) {
          out[x] = 0;
        } else {
          int acc = 0, b = 0;
          while (acc + static_cast<int>(coarse[b]) < need) acc += coarse[b++];
          int k = b * 16;
          while (acc + static_cast<int>(fine[k]) < need) acc += fine[k++];
          out[x] = static_cast<uint8_t>(k);
        }
      }
      if (x + 1 < region.right) {
        for (int i = 0; i <= 2 * ry; ++i) {
          const uint8_t* row = ext.GetLine(y + i);
          remove(row[x]);
          add(row[x + 2 * rx + 1]);
        }
      }
    }
  }
}

}  // namespace

RankFilter::RankFilter(SIZE radius, int rank) : radius_(radius), rank_(rank) {}

int16_t RankFilter::Filter(const Img8Bit& src, Img8Bit& dst) {
  return Run(src, dst, RECT{0, 0, src.GetWidth(), src.GetHeight()});
}

int16_t RankFilter::Filter(const Img8Bit& src, Img8Bit& dst, const RECT& region) {
  return Run(src, dst, region);
}

int16_t RankFilter::Run(const Img8Bit& src, Img8Bit& dst, const RECT& region) {
  const int rx = radius_.cx, ry = radius_.cy;
  const int w = src.GetWidth(), h = src.GetHeight();
  if (!src.IsAllocated() || !dst.IsAllocated() || dst.GetWidth() != w || dst.GetHeight() != h) return -1;
  // The mirror needs a radius below the image size in each direction.
  if (rx < 0 || ry < 0 || rx >= w || ry >= h) return -1;
  if (region.left < 0 || region.top < 0 || region.right > w || region.bottom > h) return -1;
  const int n = (2 * rx + 1) * (2 * ry + 1);
  int16_t r = 0;
  const bool minMax = rank_ == 0 || rank_ == n - 1;
  const bool network = !minMax && rank_network::Supported(rx, ry, rank_);
  // These kernels read source rows ahead of the row they write: filtering in place works on a copy.
  const Img8Bit* from = &src;
  if ((minMax || network) && src.GetMemPtr() == dst.GetMemPtr()) {
    r = copy_.CopyFrom(src, true, src.IsBottomUp());
    if (r != 0) return r;
    from = &copy_;
  }
  if (minMax) {
    r = rank_ == 0 ? MinMaxKernel<false>(*from, dst, rx, ry) : MinMaxKernel<true>(*from, dst, rx, ry);
    if (r != 0) return r;
  } else if (region.left < region.right && region.top < region.bottom) {
    if (network) {
      r = NetworkKernel(*from, dst, rx, ry, rank_, region, ext_);
    } else {
      r = ExtendBorder(src, rx, ry, ext_);
      if (r == 0) HistogramKernel(ext_, dst, rx, ry, rank_, region);
    }
    if (r != 0) return r;
  }
  dst.CreateDefaultPalette();
  return 0;
}
