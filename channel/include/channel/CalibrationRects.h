#pragma once
// The calibration rectangles of a micro-scanning channel, kept as one tagged block of a channel
// memory: each holds one mark of the calibration target.
#include <cstdint>
#include <vector>

#include "foundation/Archive.h"
#include "scanner/StatusCode.h"

namespace ORVA {

class IChannelMemory;

// Raw-image pixels; all four bounds belong to the rectangle.
struct CalibrationRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CalibrationRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

class CalibrationRects : public IArchivableObject {
 public:
  // The count is stored in one byte.
  static constexpr size_t kMaxCount = 255;

  CalibrationRects(IChannelMemory* memory, int32_t blockTag) : memory_(memory), blockTag_(blockTag) {}
  ~CalibrationRects() override = default;

  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  StatusCode Load(std::vector<CalibrationRect>& out);
  // -1 for an empty list or more than kMaxCount rectangles, before anything is stored.
  StatusCode Set(const std::vector<CalibrationRect>& rects);

 private:
  IChannelMemory* memory_;
  int32_t blockTag_;
  std::vector<CalibrationRect> rects_;
};

}  // namespace ORVA
