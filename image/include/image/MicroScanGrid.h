#pragma once
// How stepX x stepY frames interleave into one full image: frame k supplies every stepX-th column
// and every stepY-th row, starting at its position inside the grid.
#include <atomic>
#include <cstdint>
#include <vector>

#include "image/Img8Bit.h"

class MicroScanGrid {
 public:
  // A position packed into one word: x in the low 32 bits, y in the high 32 bits.
  static uint64_t PackPosition(int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
  }
  static int32_t PositionX(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p)); }
  static int32_t PositionY(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }

  // Takes the first stepX*stepY positions; adds stepX*shift[0] to x > 0 and stepY*shift[1] to
  // y > 0.
  MicroScanGrid(const std::vector<uint64_t>& positions, const int32_t steps[2], const int32_t shift[2]);
  // The same, then x = stepX-1-x when mirrorX and y = stepY-1-y when mirrorY.
  MicroScanGrid(const std::vector<uint64_t>& positions, const int32_t steps[2], bool mirrorX, bool mirrorY,
                const int32_t shift[2]);
  virtual ~MicroScanGrid() = default;

  int16_t ExtractFrame(const Img8Bit& full, Img8Bit& frame, int index) const;
  int16_t InsertFrame(const Img8Bit& frame, Img8Bit& full, int index) const;

  int32_t GetStepX() const { return stepX; }
  int32_t GetStepY() const { return stepY; }
  int32_t GetFrameCount() const { return static_cast<int32_t>(positions.size()); }
  const std::vector<POINT>& GetPositions() const { return positions; }

  // Shared use: a new grid holds one reference; Release drops one and deletes the grid (made with
  // new) at zero.
  void AddRef() const { refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() const;

 private:
  int32_t stepX = 1;
  int32_t stepY = 1;
  std::vector<POINT> positions;
  mutable std::atomic<int32_t> refCount{1};
};

// The name the channel and the processing steps use for the same grid.
using ScanTable = MicroScanGrid;
