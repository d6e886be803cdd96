// The calibration target on the platen and the actuators that move its image between the
// sub-frames of a micro-scan.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/frame_pipeline.h"

namespace sim {
namespace {

// The actuator value at which the image is not shifted.
constexpr int32_t kActuatorOrigin = 0x200;
// The factory table's value of grid position 1.
constexpr int32_t kFactoryStep = 0x390;
// In pixels. At the reach of 10 the Gaussian has fallen to exp(-8), about 0.0003 of its peak,
// which is less than half a grey level, so cutting it off there leaves no edge. A wider mark needs
// a longer reach.
constexpr double kMarkSigma = 2.5;
constexpr int32_t kMarkReach = 10;  // pixels beyond which a mark adds nothing

// A stuck actuator ignores the value it is given: index 0 rests at the origin, any other index at
// the factory step, 0x390 - 0x200 = 400 scan units away.
double shiftOf(int32_t index, int32_t value, double misadjust, bool stuck) {
  if (stuck) value = index == 0 ? kActuatorOrigin : kFactoryStep;
  return double(value - kActuatorOrigin) / kScanUnitsPerPixel * (1.0 + misadjust * kScanGridX);
}

}  // namespace

// From the top, the word holds 4 bits of x index, 12 of x value, 4 of y index and 12 of y value.
// 0x12001390 gives x value 0x200, no shift, and y value 0x390, 400 units before misadjustment.
void ActuatorShift(uint32_t word, const ExposureKnobs& k, double* x, double* y) {
  *x = shiftOf(int32_t(word >> 28), int32_t((word >> 16) & 0xFFF), k.misadjustX, k.actuatorStuck);
  *y = shiftOf(int32_t((word >> 12) & 0xF), int32_t(word & 0xFFF), k.misadjustY, k.actuatorStuck);
}

// Centres are floored to whole pixels: a width of 1000 puts them at 250, 500 and 750.
std::vector<TargetMark> CalibrationTargetMarks(uint32_t contentWidth, uint32_t height) {
  std::vector<TargetMark> marks;
  for (double fy : {0.3, 0.7})
    for (double fx : {0.25, 0.5, 0.75})
      marks.push_back({std::floor(fx * contentWidth), std::floor(fy * height)});
  return marks;
}

void RenderCalibrationTarget(uint8_t* frame, uint32_t width, uint32_t height, uint32_t contentWidth,
                             double shiftX, double shiftY) {
  // Here width is the row stride and must be at least contentWidth; bytes right of the content
  // keep what they held.
  for (uint32_t y = 0; y < height; ++y) std::memset(frame + size_t(y) * width, kTargetGround, contentWidth);
  const double amplitude = double(kTargetPeak) - kTargetGround;
  for (const TargetMark& m : CalibrationTargetMarks(contentWidth, height)) {
    const double cx = m.x + shiftX, cy = m.y + shiftY;
    const int32_t x0 = std::max(0, int32_t(cx) - kMarkReach),
                  x1 = std::min(int32_t(contentWidth) - 1, int32_t(cx) + kMarkReach);
    const int32_t y0 = std::max(0, int32_t(cy) - kMarkReach),
                  y1 = std::min(int32_t(height) - 1, int32_t(cy) + kMarkReach);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const double dx = x - cx, dy = y - cy;
        const double v =
            kTargetGround + amplitude * std::exp(-(dx * dx + dy * dy) / (2 * kMarkSigma * kMarkSigma));
        frame[size_t(y) * width + size_t(x)] = static_cast<uint8_t>(std::lround(std::min(255.0, v)));
      }
  }
}

}  // namespace sim
