/*
 * Turns a run of frames from a caller's source into one mean image, summing in 32 bits per pixel
 * before dividing; the first failure ends the run.
 */
#include "channel/BackgroundAveraging.h"

#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

namespace ORVA {

uint64_t BackgroundFrameCount(int32_t avgParam) {
  // The parameter is an exponent, so 3 gives 8 frames and 0 gives 1; masking with 31 keeps the
  // shift within 0 to 31.
  return uint64_t(1) << (static_cast<uint32_t>(avgParam) & 31u);
}

StatusCode AverageFrames(const std::function<StatusCode(Img8Bit**)>& next, uint64_t count, int32_t width,
                         int32_t height, Img8Bit& out) {
  if (count == 0 || width <= 0 || height <= 0) return ERR_IMG_PROCESSING;
  Img32Bit sum;
  if (sum.Alloc(width, height, false) != 0 || sum.Fill(0) != 0) return ERR_IMG_PROCESSING;
  bool bottomUp = false;
  for (uint64_t i = 0; i < count; ++i) {
    Img8Bit* frame = nullptr;
    StatusCode code = next(&frame);
    if (code != STATUS_OK) return code;
    if (!frame || sum.Accumulate(*frame) != 0) return ERR_IMG_PROCESSING;
    if (i == 0) bottomUp = frame->IsBottomUp();
  }
  out.Free();
  if (out.Alloc(width, height, bottomUp) != 0 || out.DivideFrom32(sum, static_cast<unsigned>(count)) != 0)
    return ERR_IMG_PROCESSING;
  return STATUS_OK;
}

}  // namespace ORVA
