/*
 * Splits a full image into interleaved frames and puts frames back. The grid holds one offset per
 * frame, and frame pixel (u, v) belongs to full-image pixel (u * stepX + x, v * stepY + y). The
 * constructors derive the offsets from a packed list, with shift and optional mirroring. Both copy
 * directions share ForEachMapped, which clips the index ranges first so that its loops need no
 * bounds test.
 */
#include "image/MicroScanGrid.h"

#include <algorithm>

namespace {

// Smallest u >= 0 with u * step + p >= 0.
int64_t FirstInside(int64_t p, int64_t step) {
  // Rounds up: p = -5 and step = 3 give (5 + 2) / 3 = 2, which lands on 1, while u = 1 would land
  // on -2.
  return p >= 0 ? 0 : (-p + step - 1) / step;
}

// Largest u with u * step + p <= size - 1, or -1 when there is none.
int64_t LastInside(int64_t p, int64_t step, int64_t size) {
  int64_t span = size - 1 - p;
  // Integer division truncates towards zero, so a span of -1 would yield index 0 instead of none.
  if (span < 0) return -1;
  return span / step;
}

}  // namespace

MicroScanGrid::MicroScanGrid(const std::vector<uint64_t>& list, const int32_t steps[2],
                             const int32_t shift[2])
    : stepX(std::max(steps[0], 1)), stepY(std::max(steps[1], 1)) {
  const size_t n = std::min(static_cast<size_t>(stepX) * static_cast<size_t>(stepY), list.size());
  positions.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    POINT p{PositionX(list[k]), PositionY(list[k])};
    if (p.x > 0) p.x += stepX * shift[0];
    if (p.y > 0) p.y += stepY * shift[1];
    positions.push_back(p);
  }
}

MicroScanGrid::MicroScanGrid(const std::vector<uint64_t>& list, const int32_t steps[2], bool mirrorX,
                             bool mirrorY, const int32_t shift[2])
    : MicroScanGrid(list, steps, shift) {
  for (POINT& p : positions) {
    // Runs after the shift, so an offset can turn negative: with step 3, offset 4 becomes -2, and
    // FirstInside then starts at u = 1.
    if (mirrorX) p.x = stepX - 1 - p.x;
    if (mirrorY) p.y = stepY - 1 - p.y;
  }
}

void MicroScanGrid::Release() const {
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {

// Visits every frame pixel whose full-image counterpart lies inside both images.
template <class Copy>
void ForEachMapped(const Img8Bit& frame, const Img8Bit& full, POINT pos, int32_t stepX, int32_t stepY,
                   Copy copy) {
  if (!frame.GetMemPtr() || !full.GetMemPtr()) return;
  const int64_t uFirst = FirstInside(pos.x, stepX);
  const int64_t uLast = std::min<int64_t>(frame.GetWidth() - 1, LastInside(pos.x, stepX, full.GetWidth()));
  const int64_t vFirst = FirstInside(pos.y, stepY);
  const int64_t vLast = std::min<int64_t>(frame.GetHeight() - 1, LastInside(pos.y, stepY, full.GetHeight()));
  if (vLast < vFirst || uLast < uFirst) return;
  for (int64_t v = vFirst; v <= vLast; ++v) {
    uint8_t* f = frame.GetLine(static_cast<int32_t>(v));
    uint8_t* g = full.GetLine(static_cast<int32_t>(v * stepY + pos.y));
    for (int64_t u = uFirst; u <= uLast; ++u) copy(f[u], g[u * stepX + pos.x]);
  }
}

}  // namespace

int16_t MicroScanGrid::ExtractFrame(const Img8Bit& full, Img8Bit& frame, int index) const {
  if (index < 0 || static_cast<size_t>(index) >= positions.size()) return -1;
  ForEachMapped(frame, full, positions[index], stepX, stepY, [](uint8_t& f, uint8_t& g) { f = g; });
  return 0;
}

int16_t MicroScanGrid::InsertFrame(const Img8Bit& frame, Img8Bit& full, int index) const {
  if (index < 0 || static_cast<size_t>(index) >= positions.size()) return -1;
  ForEachMapped(frame, full, positions[index], stepX, stepY, [](uint8_t& f, uint8_t& g) { g = f; });
  return 0;
}
