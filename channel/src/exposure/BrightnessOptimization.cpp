/*
 * Searches for the shutter or illumination value that brings the brightest part of the image into
 * the wanted gray window. For the shutter, a straight line through two shorter exposures first
 * predicts the value; if that misses, the shutter goes back to its start. A search with halving
 * steps then follows for both types, measuring before each change. Both phases work through the
 * caller's control object within one range, and a miss ends in ERR_BRIGHTNESS_NOT_REACHED.
 */
#include "channel/BrightnessOptimization.h"

#include <algorithm>
#include <cmath>

#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

constexpr int32_t kIlluminationLowest = 32;
constexpr int32_t kIlluminationHighest = 224;
constexpr int32_t kIlluminationFirstStep = 128;
constexpr double kTargetGray = 225.0;
constexpr unsigned kBorder = 50;

// Two-point estimate of the shutter value; true when the window was reached on the way.
StatusCode estimate(IBrightnessControl& c, const BrightnessRange& range, TraceChannel* logger, bool* done,
                    uint8_t* last) {
  *done = false;
  int32_t x0 = 0;
  StatusCode code = c.GetBrightness(BRIGHTNESS_SHUTTER, &x0);
  if (code != STATUS_OK) return code;
  // A start of 600 is probed at 200 and then 100. Short exposures are less likely to saturate at
  // 255, where gray no longer follows the shutter.
  const int32_t x1 = range.Clamp(x0 / 3);
  if ((code = c.SetBrightness(BRIGHTNESS_SHUTTER, x1)) != STATUS_OK) return code;
  uint8_t g1 = 0;
  if ((code = c.MeasureMaxGray(&g1)) != STATUS_OK) return code;
  *last = g1;
  if (InBrightnessWindow(g1)) {
    *done = true;
    return STATUS_OK;
  }
  const int32_t x2 = range.Clamp(x1 / 2);
  int32_t x3 = 0;
  bool estimated = false;
  if (x2 != x1) {
    if ((code = c.SetBrightness(BRIGHTNESS_SHUTTER, x2)) != STATUS_OK) return code;
    uint8_t g2 = 0;
    if ((code = c.MeasureMaxGray(&g2)) != STATUS_OK) return code;
    *last = g2;
    estimated = EstimateShutter(x0, x1, g1, x2, g2, range, &x3);
  }
  if (estimated) {
    if ((code = c.SetBrightness(BRIGHTNESS_SHUTTER, x3)) != STATUS_OK) return code;
    uint8_t g3 = 0;
    if ((code = c.MeasureMaxGray(&g3)) != STATUS_OK) return code;
    *last = g3;
    if (InBrightnessWindow(g3)) {
      *done = true;
      return STATUS_OK;
    }
    if (logger) logger->Print(16, "_OptimizeBrightness - after Step 1: %d", g3);
  } else if (logger) {
    // Both points on one value (a shutter of 2 or less): no line to estimate from.
    logger->Print(16, "_OptimizeBrightness - Step 1 skipped at shutter %d", x1);
  }
  // The stepwise search starts from the value found on entry, not from the probe or estimate that
  // missed.
  return c.SetBrightness(BRIGHTNESS_SHUTTER, x0);
}

}  // namespace

int32_t BrightnessRange::Clamp(int64_t value) const {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, lowest), highest));
}

int32_t BrightnessRange::IterationLimit() const {
  // The logarithm needs a positive step, so other ranges get no iterations. A first step of 128
  // gives 7 + 3 = 10: eight rounds step from 128 down to 1, and the last two, with 0.5 and 0.25
  // cut to 0, measure again at the same value.
  if (firstStep <= 0) return 0;
  return static_cast<int32_t>(std::log2(static_cast<double>(firstStep)) + 3.0);
}

bool BrightnessRangeOf(int32_t type, int32_t shutterUpperLimit, BrightnessRange* range) {
  if (type == BRIGHTNESS_SHUTTER) {
    *range = {0, shutterUpperLimit, shutterUpperLimit / 2};
    return true;
  }
  if (type == BRIGHTNESS_ILLUMINATION) {
    *range = {kIlluminationLowest, kIlluminationHighest, kIlluminationFirstStep};
    return true;
  }
  return false;
}

bool EstimateShutter(int32_t x0, int32_t x1, uint8_t g1, int32_t x2, uint8_t g2, const BrightnessRange& range,
                     int32_t* x3) {
  if (x1 == x2) return false;
  // Fits gray = t + u * x. Gray 150 at 200 and 100 at 100 give u = 0.5 and t = 50, so 225 is
  // expected at 350. A flat line has no answer and falls back to x0.
  const double u = (double(g1) - double(g2)) / (double(x1) - double(x2));
  const double t = double(g1) - double(x1) * u;
  double x = u == 0.0 ? double(x0) : (kTargetGray - t) / u;
  // Clamped before the conversion, so a steep or flat line never overflows the integer.
  x = std::min(std::max(x, double(range.lowest)), double(range.highest));
  *x3 = range.Clamp(static_cast<int64_t>(x));
  return true;
}

// Passes over a few bright outliers by asking for count pixels at or above the level. With count
// 10 and 4 pixels at 255, 3 at 250 and 5 at 240 the answer is 240.
uint8_t MaxGrayOfHistogram(const uint32_t histogram[256], uint32_t count) {
  uint64_t sum = 0;
  for (int level = 255; level > 0; --level) {
    sum += histogram[level];
    if (sum >= count) return static_cast<uint8_t>(level);
  }
  return 0;
}

StatusCode FindMaxGray(Img8Bit& image, uint8_t* maxGray) {
  const int32_t w = image.GetWidth() - 2 * int32_t(kBorder), h = image.GetHeight() - 2 * int32_t(kBorder);
  uint32_t histogram[256];
  double mean = 0.0;
  if (w <= 0 || h <= 0 ||
      image.GetSectionHistogram(kBorder, kBorder, unsigned(w), unsigned(h), 1, 1, histogram, &mean) != 0)
    return ERR_IMG_PROCESSING;
  *maxGray = MaxGrayOfHistogram(histogram);
  return STATUS_OK;
}

StatusCode OptimizeBrightness(IBrightnessControl& control, int32_t type, TraceChannel* logger) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::_OptimizeBrightness", "%d", type);
  BrightnessRange range;
  if (!BrightnessRangeOf(type, type == BRIGHTNESS_SHUTTER ? control.ShutterUpperLimit() : 0, &range))
    return result = ERR_INVALID_PARAM_VALUE;
  if (logger)
    logger->Print(16, "_OptimizeBrightness uses %s.",
                  type == BRIGHTNESS_SHUTTER ? "Shutter" : "Illumination");
  const int32_t limit = range.IterationLimit();
  double step = range.firstStep;
  uint8_t gray = 0;
  bool reached = false;
  if (type == BRIGHTNESS_SHUTTER) {
    result = estimate(control, range, logger, &reached, &gray);
    if (result != STATUS_OK) return result;
  }
  int32_t stuck = 0;
  for (int32_t iteration = 0; !reached && iteration < limit; ++iteration) {
    if ((result = control.MeasureMaxGray(&gray)) != STATUS_OK) return result;
    if (InBrightnessWindow(gray)) {
      reached = true;
      break;
    }
    int32_t current = 0;
    if ((result = control.GetBrightness(type, &current)) != STATUS_OK) return result;
    const int64_t delta = static_cast<int64_t>(step);
    const int32_t next =
        range.Clamp(gray > kBrightnessHigh ? int64_t(current) - delta : int64_t(current) + delta);
    // One round at a limit is still tried, a second in a row ends the search. At illumination 200
    // and too dark, 200 + 128 becomes 224 and is set; if still too dark, 224 + 64 becomes 224
    // again and stops.
    if (next == range.lowest || next == range.highest) {
      if (++stuck > 1) break;
    } else {
      stuck = 0;
    }
    if ((result = control.SetBrightness(type, next)) != STATUS_OK) return result;
    step /= 2.0;
  }
  if (reached) {
    if (logger) logger->Print(32, "optimization successful: maxGray= %d", gray);
    return result = STATUS_OK;
  }
  if (logger) logger->Warning("optimization failed:  maxGray= %d", gray);
  return result = ERR_BRIGHTNESS_NOT_REACHED;
}

}  // namespace ORVA
