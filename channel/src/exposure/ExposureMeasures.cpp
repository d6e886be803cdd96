/*
 * Derives two measures from an 8-bit image: a lower contrast value from its gray statistics, and a
 * verdict on dirt from the share of steep pixels away from the border. The dirt check reads the
 * gradient back from the image it was given, so callers must not expect the original picture there
 * afterwards.
 */
#include "channel/ExposureMeasures.h"

#include <algorithm>

#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

constexpr int32_t kDirtMargin = 50;
constexpr uint8_t kDirtGradient = 50;

}  // namespace

uint32_t HostContrastLower(Img8Bit& image, uint32_t xResolution, uint8_t byteFactor, int32_t intFactor) {
  const double scale = xResolution / 500.0;
  // The count follows the area, hence the squared scale: 100 pixels at a resolution of 500, 400 at
  // 1000, 25 at 250.
  const unsigned count = static_cast<unsigned>(100.0 * scale * scale);
  const int32_t gray = image.FindGrayWithCount(count);
  return static_cast<uint32_t>(intFactor * std::max(0, gray - int32_t(byteFactor)));
}

StatusCode JudgeCleanSurface(Img8Bit& image, double threshold, TraceChannel* logger) {
  if (Img8Bit_Gradient_XY(image, true) != 0) return ERR_IMG_PROCESSING;
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  uint64_t count = 0;
  for (int32_t y = kDirtMargin; y < h - kDirtMargin; ++y) {
    const uint8_t* row = image.GetLine(y);
    for (int32_t x = kDirtMargin; x < w - kDirtMargin; ++x)
      if (row[x] > kDirtGradient) ++count;
  }
  // Both sides are tested on their own because two negative sides would multiply to a positive
  // area. A 300 x 200 image has 200 x 100 = 20000 inner pixels, so 1000 steep ones give 0.05.
  const int64_t inner = int64_t(w - 2 * kDirtMargin) * int64_t(h - 2 * kDirtMargin);
  const double fraction =
      (w <= 2 * kDirtMargin || h <= 2 * kDirtMargin) ? 0.0 : double(count) / double(inner);
  if (logger)
    logger->Print(32, "Dirt in %.2f%% of image (threshold = %.2f%%).", fraction * 100.0, threshold * 100.0);
  return fraction > threshold ? WRN_OPTICS_SURFACE_DIRTY : STATUS_OK;
}

}  // namespace ORVA
