// The R7C family and the R7: camera modes after the twenty capture modes of their channel and
// the channel parts their firmware answers.
#include "model_tables.h"

namespace sim {
namespace {

constexpr uint32_t kInfo = 8;
// The platen at 1000 ppi, and the raw sensor frame.
constexpr uint32_t kPlatenW = 4992, kPlatenH = 5120, kSensorW = 10016, kSensorH = 7104;
// The optical adjustment: four sensor stripes of 448 rows, one above the other.
constexpr uint32_t kStripes = 4, kStripeH = 448;

CameraMode r7cMode(uint32_t cam, uint32_t width, uint32_t height, uint32_t ppi, uint32_t maxWidth,
                   uint32_t maxHeight, uint32_t frameTime, int32_t x = 0, int32_t y = 0) {
  return MakeCameraMode(cam, width + kInfo, height, frameTime, ppi, maxWidth, maxHeight, x, y);
}

// A finger window at the bottom centre of the platen at that divisor of 1000 ppi.
CameraMode finger(uint32_t cam, uint32_t div) {
  const uint32_t w = 1600 / div, h = 1500 / div, pw = kPlatenW / div, ph = kPlatenH / div;
  return r7cMode(cam, w, h, 1000 / div, pw, ph, 40, int32_t(pw - w) / 2, int32_t(ph - h));
}

// The roll mode: a section of the finger area, which the host places into its 1600 x 1500 image.
CameraMode rollSection() {
  return r7cMode(0x8A, 800, 1500, 1000, 1600, 1500, 25, 400, 0);
}

// The whole platen, corrected by the firmware, at that divisor of 1000 ppi.
CameraMode platen(uint32_t cam, uint32_t div, uint32_t frameTime) {
  return r7cMode(cam, kPlatenW / div, kPlatenH / div, 1000 / div, kPlatenW / div, kPlatenH / div, frameTime);
}

CameraMode sensor(uint32_t cam, uint32_t div, uint32_t frameTime) {
  return r7cMode(cam, kSensorW / div, kSensorH / div, 1000 / div, kSensorW / div, kSensorH / div, frameTime);
}

}  // namespace

CameraModel R7CCamera() {
  CameraModel c;
  c.infoWidth = kInfo;
  c.biv = true;
  c.modes = {
      platen(0x85, 8, 20),  platen(0x8C, 1, 200),
      platen(0xAC, 2, 80),  platen(0x86, 1, 200),
      platen(0xA4, 2, 80),  finger(0xA9, 2),
      finger(0x89, 1),      rollSection(),
      platen(0x87, 1, 200), sensor(0x82, 8, 20),
      sensor(0xA0, 2, 80),  sensor(0x8F, 1, 300),
      platen(0x84, 1, 200), r7cMode(0x83, kPlatenW, kStripes * kStripeH, 1000, kPlatenW, kPlatenH, 100)};
  return c;
}

ChannelPartsModel R7CParts(bool r7) {
  ChannelPartsModel m;
  m.illuminationCommands = {"pli"};
  m.shutters = {{"psh", 0xE2, 0xE3, 200}};
  m.cameras = {{"pgn", "", "pofs", "", 1}};
  m.heaters = {{{0xF5, 0xF4, 0xF8}, 0xFA, 0xF1, 0x40}};
  m.leds = m.lineAnalyzer = m.hardwareLut = true;
  m.lutDefaultLower = 128;
  m.lutDefaultUpper = 1792;
  m.lutHighest = 2047;
  // The shutter's upper limit: 320.
  m.registerValues = {{0xE4, 0x40}, {0xE5, 0x01}};
  if (r7)
    m.regions = {{0x00100000, 0x40000, 1, "FPTAB"}, {0x00080000, 0x20000, 1, "GEOPARAM"}};
  else
    m.regions = {{0x00100000, 0x80000, 1, "FPTAB"}, {0x00180000, 0x20000, 1, "GEOPARAM"}};
  m.regions.push_back({0x18000000, 0x400, 1, "CAMERA_HEAD"});
  m.regions.push_back({0x00010000, 0x8000, 1, "BASECAM_1"});
  m.regions.push_back({0x00018000, 0x8000, 1, "BASECAM_2"});
  return m;
}

}  // namespace sim
