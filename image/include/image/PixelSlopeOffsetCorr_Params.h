#pragma once
// Parameter set of the pixel slope-and-offset correction: runs of sensor pixels that are either
// recomputed linearly (OFFSET + source / SLOPE) or replaced by the local median.
#include <cstdint>
#include <vector>

#include "foundation/Archive.h"
#include "image/Img8Bit.h"

struct PixelSlopeOffsetCorrEntry {
  // Orientation values; any other value means the single pixel (XPOS, YPOS).
  static constexpr int32_t kHorizontal = 0;
  static constexpr int32_t kVertical = 1;
  // A slope nearer to 0 than this is taken as this (sign kept), so no quotient becomes infinite.
  static constexpr double kMinSlope = 1.0 / 65536.0;

  int32_t XPOS = 0;
  int32_t YPOS = 0;
  int32_t COUNT = 0;
  int32_t ORIENTATION = 0;
  double SLOPE = 0.0;
  double OFFSET = 0.0;

  int32_t GetXPos() const { return XPOS; }
  int32_t GetYPos() const { return YPOS; }
  double GetSlope() const { return SLOPE; }
  double GetOffset() const { return OFFSET; }

  // SLOPE and OFFSET both exactly 0.0 select the median replacement.
  bool UsesMedian() const { return SLOPE == 0.0 && OFFSET == 0.0; }
  // OFFSET + value / SLOPE, truncated toward zero and clamped to 0..255.
  uint8_t Correct(uint8_t value) const;

  bool operator==(const PixelSlopeOffsetCorrEntry& o) const {
    return XPOS == o.XPOS && YPOS == o.YPOS && COUNT == o.COUNT && ORIENTATION == o.ORIENTATION &&
           SLOPE == o.SLOPE && OFFSET == o.OFFSET;
  }
};

class PixelSlopeOffsetCorr_Params : public IArchivableObject {
 public:
  PixelSlopeOffsetCorr_Params() = default;
  ~PixelSlopeOffsetCorr_Params() override = default;

  // Clears the list and reads entries 0, 1, ... until an entry has no XPOS value.
  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  std::vector<PixelSlopeOffsetCorrEntry>& Entries() { return entries_; }
  const std::vector<PixelSlopeOffsetCorrEntry>& Entries() const { return entries_; }

  // Applies the entries in list order to dst, which holds a copy of src; every value comes from
  // src (or from median, src median-filtered), so overlapping entries never feed each other.
  // -1 when the three images differ in size or are not allocated.
  int16_t Apply(const Img8Bit& src, const Img8Bit& median, Img8Bit& dst) const;

 private:
  std::vector<PixelSlopeOffsetCorrEntry> entries_;
};
