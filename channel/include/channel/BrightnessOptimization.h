#pragma once
// Brings the brightness of the empty platen into the window 200..250 (the maximum grey of a
// processed frame) by changing the shutter or the illumination level, on live frames. Written
// against what it measures, reads and writes, so the channel supplies its parts and frames.
#include <cstdint>

#include "scanner/StatusCode.h"

class Img8Bit;
class TraceChannel;

namespace ORVA {

enum BrightnessType : int32_t { BRIGHTNESS_SHUTTER = 1, BRIGHTNESS_ILLUMINATION = 2 };

class IBrightnessControl {
 public:
  virtual ~IBrightnessControl() = default;
  // The maximum grey of the next frame in order, processed.
  virtual StatusCode MeasureMaxGray(uint8_t* maxGray) = 0;
  virtual StatusCode GetBrightness(int32_t type, int32_t* value) = 0;
  // Sets the value (not stored as default) and drops the frames taken before it.
  virtual StatusCode SetBrightness(int32_t type, int32_t value) = 0;
  virtual int32_t ShutterUpperLimit() = 0;
};

struct BrightnessRange {
  int32_t lowest = 0;
  int32_t highest = 0;
  int32_t firstStep = 0;
  int32_t Clamp(int64_t value) const;
  // truncate(log2(first step) + 3).
  int32_t IterationLimit() const;
};

// false for a type other than shutter or illumination.
bool BrightnessRangeOf(int32_t type, int32_t shutterUpperLimit, BrightnessRange* range);

constexpr uint8_t kBrightnessLow = 200;
constexpr uint8_t kBrightnessHigh = 250;
inline bool InBrightnessWindow(uint8_t gray) {
  return gray >= kBrightnessLow && gray <= kBrightnessHigh;
}

// The shutter value a line through (x1, g1) and (x2, g2) gives for grey 225: x0 when the line is
// flat, clamped into the range. false (nothing to estimate) when both points share one value.
bool EstimateShutter(int32_t x0, int32_t x1, uint8_t g1, int32_t x2, uint8_t g2, const BrightnessRange& range,
                     int32_t* x3);

// The highest level L with at least `count` pixels at L or above (0 when no level above 0 has).
uint8_t MaxGrayOfHistogram(const uint32_t histogram[256], uint32_t count = 100);
// The maximum grey of an image without a border of 50 pixels; ERR_IMG_PROCESSING when the
// histogram cannot be built (an image of 100 pixels or less in either direction).
StatusCode FindMaxGray(Img8Bit& image, uint8_t* maxGray);

// The whole optimisation: 0 when the window was reached, ERR_BRIGHTNESS_NOT_REACHED when the
// search gave up, -1 for another type, else the first failing call's result. The last value set
// stays in the scanner.
StatusCode OptimizeBrightness(IBrightnessControl& control, int32_t type, TraceChannel* logger);

}  // namespace ORVA
