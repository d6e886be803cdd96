#include "image/RankFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/rank_network.h"

namespace {

// (W + 2rx) x (H + 2ry) copy of src with a border mirrored about the edge pixel (not repeated).
int16_t ExtendBorder(const Img8Bit& src, int rx, int ry, Img8Bit& ext) {
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  const int ew = w + 2 * rx;
  const int eh = h + 2 * ry;
  int16_t r = ext.Alloc(ew, eh, src.IsBottomUp());
  if (r != 0) return r;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = ext.GetLine(y + ry);
    std::memcpy(row + rx, src.GetLine(y), w);
    for (int j = 1; j <= rx; ++j) {
      row[rx - j] = row[rx + j];
      row[rx + w - 1 + j] = row[rx + w - 1 - j];
    }
  }
  for (int j = 1; j <= ry; ++j) {
    std::memcpy(ext.GetLine(ry - j), ext.GetLine(ry + j), ew);
    std::memcpy(ext.GetLine(ry + h - 1 + j), ext.GetLine(ry + h - 1 - j), ew);
  }
  return 0;
}

// Separable minimum (takeMax false) or maximum over the extended image into dst.
int16_t MinMaxKernel(const Img8Bit& ext, Img8Bit& dst, int rx, int ry, bool takeMax) {
  const int ew = ext.GetWidth();
  const int eh = ext.GetHeight();
  Img8Bit pass;
  int16_t r = pass.Alloc(ew, eh, ext.IsBottomUp());
  if (r != 0) return r;
  auto pick = [takeMax](uint8_t a, uint8_t b) { return takeMax ? std::max(a, b) : std::min(a, b); };
  for (int y = 0; y < eh; ++y) {
    const uint8_t* in = ext.GetLine(y);
    uint8_t* out = pass.GetLine(y);
    for (int c = rx; c < ew - rx; ++c) {
      uint8_t m = in[c - rx];
      for (int k = c - rx + 1; k <= c + rx; ++k) m = pick(m, in[k]);
      out[c] = m;
    }
  }
  std::vector<uint8_t> acc(ew);
  for (int y = ry; y < eh - ry; ++y) {
    std::memcpy(acc.data(), pass.GetLine(y - ry), ew);
    for (int k = y - ry + 1; k <= y + ry; ++k) {
      const uint8_t* in = pass.GetLine(k);
      for (int c = rx; c < ew - rx; ++c) acc[c] = pick(acc[c], in[c]);
    }
    std::memcpy(dst.GetLine(y - ry), acc.data() + rx, ew - 2 * rx);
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
  Img8Bit ext;
  int16_t r = ExtendBorder(src, rx, ry, ext);
  if (r != 0) return r;
  const int n = (2 * rx + 1) * (2 * ry + 1);
  if (rank_ == 0 || rank_ == n - 1) {
    r = MinMaxKernel(ext, dst, rx, ry, rank_ != 0);
    if (r != 0) return r;
  } else if (region.left < region.right && region.top < region.bottom) {
    if (rank_network::Supported(rx, ry, rank_))
      rank_network::Run(ext.GetLinePtr(), dst.GetLinePtr(), rx, ry, rank_, region.left, region.right,
                        region.top, region.bottom);
    else
      HistogramKernel(ext, dst, rx, ry, rank_, region);
  }
  dst.CreateDefaultPalette();
  return 0;
}
