// The light path between the platen and the sensor: dirt on the glass, exposure (shutter,
// illumination, the brightness knob) and the firmware's LUT window.
#include <algorithm>
#include <array>
#include <cmath>

#include "sim/frame_pipeline.h"

namespace sim {
namespace {

constexpr double kReferenceIllumination = 0x80;
constexpr uint8_t kDirtGrey = 0x30;
constexpr uint32_t kSpecks = 60;
constexpr int32_t kSpeckRadius = 4;

// A small fixed sequence, so the dirt lies in the same places in every frame.
uint32_t next(uint32_t& state) {
  // Unsigned arithmetic wraps by definition. The low eight bits are dropped because they repeat
  // soonest in such a sequence.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

void darken(uint8_t* frame, uint32_t width, uint32_t height, uint32_t contentWidth, int32_t x, int32_t y) {
  // Specks near an edge reach outside the picture; those pixels are skipped, as are the columns
  // from contentWidth on.
  if (x < 0 || y < 0 || x >= int32_t(contentWidth) || y >= int32_t(height)) return;
  frame[size_t(y) * width + size_t(x)] = kDirtGrey;
}

// Round specks and one scratch from corner to corner.
void applyDirt(uint8_t* frame, uint32_t width, uint32_t height, uint32_t contentWidth) {
  if (contentWidth == 0 || height == 0) return;
  uint32_t state = 0x5EED;
  for (uint32_t i = 0; i < kSpecks; ++i) {
    // The order of the draws fixes where the dirt lies: x first, then y.
    const int32_t cx = int32_t(next(state) % contentWidth), cy = int32_t(next(state) % height);
    for (int32_t dy = -kSpeckRadius; dy <= kSpeckRadius; ++dy)
      for (int32_t dx = -kSpeckRadius; dx <= kSpeckRadius; ++dx)
        if (dx * dx + dy * dy <= kSpeckRadius * kSpeckRadius)
          darken(frame, width, height, contentWidth, cx + dx, cy + dy);
  }
  for (uint32_t y = 0; y < height; ++y) {
    // The product is taken in 64 bits before dividing: row 2560 of 5120 with 4992 content columns
    // gives x = 2496.
    const int32_t x = int32_t(uint64_t(y) * contentWidth / height);
    for (int32_t dx = 0; dx < 2; ++dx) darken(frame, width, height, contentWidth, x + dx, int32_t(y));
  }
}

}  // namespace

// Gathers every brightness influence into one factor, relative to the model's defaults, so a
// scanner at its defaults with the knob at 1 gets exposure 1.
OpticsRequest OpticsOf(const Model& model, const CameraMode& mode, const ChannelPartsState& parts,
                       const ExposureKnobs& knobs) {
  const ChannelPartsModel& m = ChannelPartsOf(model);
  OpticsRequest o;
  o.exposure = knobs.brightness;
  if (!m.shutters.empty() && parts.shutter.size() == m.shutters.size()) {
    // With several shutters, a scanning mode uses the last one and other modes the first.
    const size_t i = (m.shutters.size() > 1 && mode.scans) ? m.shutters.size() - 1 : 0;
    const double reference = m.shutters[i].defaultValue;
    // A shutter of 300 against a default of 200 gives a factor of 1.5.
    if (reference > 0) o.exposure *= parts.shutter[i] / reference;
  }
  if (!m.illuminationCommands.empty()) o.exposure *= parts.illuminationLevel / kReferenceIllumination;
  o.firmwareLut = m.hardwareLut;
  o.lower = parts.lutLower;
  o.upper = parts.lutUpper;
  o.referenceLower = m.lutDefaultLower;
  o.referenceUpper = m.lutDefaultUpper;
  o.dirt = knobs.dirt;
  return o;
}

uint8_t ShownGrey(const OpticsRequest& o, uint8_t g) {
  double shown = g * o.exposure;
  if (o.firmwareLut && o.upper > o.lower) {
    // The grey is mapped back to the sensor's raw scale, then through the current window. Exposure
    // scales only the part above the lower reference. With references 128 and 1792, exposure 1 and
    // a window of 128 to 960, grey 100 becomes raw 780.5 and shows as 200; greys from 128 up clip
    // to 255.
    const double raw =
        o.referenceLower + g * (double(o.referenceUpper) - double(o.referenceLower)) / 255.0 * o.exposure;
    shown = (raw - o.lower) * 255.0 / (double(o.upper) - double(o.lower));
  }
  return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, shown))));
}

// Changes the frame in place. The mode's width is the row stride, so contentWidth must not exceed
// it; columns beyond it keep their bytes.
void ApplyOptics(const FrameRequest& r, uint8_t* frame, uint32_t contentWidth) {
  const uint32_t width = r.mode.width, height = r.mode.height;
  // Dirt goes on before the table, so exposure and window change its grey too, and it stays when
  // the table is the identity.
  if (r.optics.dirt) applyDirt(frame, width, height, contentWidth);
  std::array<uint8_t, 256> table;
  bool identity = true;
  for (int g = 0; g < 256; ++g) {
    table[size_t(g)] = ShownGrey(r.optics, uint8_t(g));
    identity = identity && table[size_t(g)] == g;
  }
  // At the reference the frame stays as the scene made it.
  if (identity) return;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = frame + size_t(y) * width;
    for (uint32_t x = 0; x < contentWidth; ++x) row[x] = table[row[x]];
  }
}

}  // namespace sim
