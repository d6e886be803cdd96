#pragma once
// What the processing steps need of the channel's parts, so that the steps do not depend on the
// channel: the info line the camera appends to each raw row, and the LUT's current window. The
// channel's line analyzer and LUT implement these.
#include <cstdint>

#include "scanner/StatusCode.h"

class Img8Bit;

namespace ORVA {

class ILineAnalyzerInfo {
 public:
  virtual ~ILineAnalyzerInfo() = default;
  // Bytes of info line at the end of every raw row.
  virtual int32_t GetInfoWidth() const = 0;
  // Where a section frame lies in the full sensor frame; negative when unreadable.
  virtual StatusCode GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) = 0;
  // The frame's image tag (hardware image number modulo 16); -1 when the frame does not have the
  // analyzer's geometry, -639 when the copies of the info line disagree.
  virtual StatusCode CheckLineCopies(const Img8Bit& frame, int32_t* tag) = 0;
  // The frame's BIV state 0 to 3 on models that carry it; others cannot tell.
  virtual StatusCode GetBivState(const Img8Bit& frame, int32_t* state) { return ERR_NOT_SUPPORTED; }
};

class ILUTBounds {
 public:
  virtual ~ILUTBounds() = default;
  virtual StatusCode GetLUT(uint32_t* lower, uint32_t* upper) = 0;
};

}  // namespace ORVA
