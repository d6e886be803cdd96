// The single-finger scanners that build their own channel (the HALVIK scanners with standby and
// the MOSKEL_ID_V2): the firmware corrects the platen to 1600 x 1500 at 500 ppi, or sends the
// raw sensor frame.
#include "model_tables.h"

namespace sim {
namespace {

constexpr uint32_t kMarks = 8;

CameraMode singleFingerMode(uint32_t cam, uint32_t width, uint32_t height, uint32_t frameTime) {
  return MakeCameraMode(cam, width + kMarks, height, frameTime, 500, width, height);
}

}  // namespace

CameraModel SingleFingerCamera(uint32_t rawWidth, uint32_t rawHeight) {
  CameraModel c;
  c.modes = {singleFingerMode(0x84, 1600, 1500, 40), singleFingerMode(0x86, 1600, 1500, 40),
             singleFingerMode(0x80, rawWidth, rawHeight, 60)};
  return c;
}

ChannelPartsModel SingleFingerParts() {
  ChannelPartsModel m;
  m.illuminationCommands = {"pli"};
  m.shutters = {{"psh", 0xE2, 0xE3, 300}};
  m.heaters = {{{0xF5, 0xF4, 0xF8}, 0xFA, 0xF1, 0x40}};
  m.leds = m.hardwareLut = true;
  m.lutDefaultLower = 512;
  m.lutDefaultUpper = 1792;
  m.lutHighest = 2047;
  m.regions = {{0x28800000, 0x10000, 1, "GEOPARAM"}};
  return m;
}

}  // namespace sim
