/*
 * Builds a rolled image by pasting part of each new frame over the result, with a straight
 * boundary and no blending. The first frame is copied whole; after that the position and the merge
 * direction decide which range is overwritten.
 */
#include "processing/rolling/RollMerge_Flex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/TraceChannel.h"
#include "processing/rolling/RollResult.h"

RollMerge_Flex::RollMerge_Flex(int32_t kind_, Img8Bit* result_, const int32_t* overlap_)
    : result(result_), kind(kind_), overlap(overlap_ ? *overlap_ : 30) {}

// The direction can change only until the first frame is merged.
bool RollMerge_Flex::SetMergeDirection(int32_t direction) {
  if (!firstFrame) return false;
  mergeDirection = direction;
  return true;
}

// For the range 0 to 500, position 200.4 and overlap 30, direction 0 gives lo = 230 and direction
// 1 gives hi = 201 - 30 + 1 = 172. The clamps keep at least one position in a nonempty range.
void RollMerge_Flex::_CalcAxisRange(int32_t& lo, int32_t& hi, double position) const {
  if (mergeDirection == 0)
    lo = std::max(lo, std::min(hi - 1, int32_t(std::floor(position)) + overlap));
  else if (mergeDirection == 1)
    hi = std::max(lo + 1, std::min(hi, int32_t(std::ceil(position)) - overlap + 1));
}

int32_t RollMerge_Flex::MergeImgPos(Img8Bit* frame, double position) {
  if (firstFrame) {
    firstFrame = false;
    const int16_t r = result->CopyFrom(*frame, true, frame->IsBottomUp());
    if (r != 0) {
      FingerRollTrace("RollMerge_Flex")
          .Error("*** MergeImgPos(): Img8Bit::CopyFrom() failed with code %d\n", r);
      return ROLL_IMAGE_FAILED;
    }
  }
  RECT range{0, 0, frame->GetWidth(), frame->GetHeight()};
  CalcMergeRange(range, position);
  // The result may have been given another size; never copy outside either image.
  range.right = std::min(range.right, result->GetWidth());
  range.bottom = std::min(range.bottom, result->GetHeight());
  for (int32_t y = range.top; y < range.bottom; ++y)
    if (range.right > range.left)
      std::memcpy(result->GetLine(y) + range.left, frame->GetLine(y) + range.left,
                  size_t(range.right - range.left));
  return ROLL_COMPLETE;
}
