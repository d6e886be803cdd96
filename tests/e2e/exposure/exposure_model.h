#pragma once
// The channel the exposure tests give every channel type through the factory: the optics parts
// of the scanner (shutter, illumination, a firmware or a host LUT), one flat 500 ppi mode that
// asks for background correction, and, on the micro-scanning scanners, a 2 x 2 calibration
// mode with the factory's start table and calibration rectangles in the channel memory.
#include <cstdint>

#include "models/ChannelFactory.h"

namespace ORVA {
class SharedChannelDataBackCorr;
}
namespace exposure_e2e {

enum class Offset { kNone, kDarkImage, kDarkShutter };  // none, "sdi"/"ctp", dark shutter and "ofc"

struct ModelSetup {
  int32_t brightnessOptimization = 1;  // 1 shutter, 2 illumination
  bool hostLut = false;                // the host applies the LUT (no automatic LUT)
  bool hostCorrection = false;         // the channel averages the background itself
  int32_t avgParam = 2;
  Offset offset = Offset::kNone;
  bool calibration = false;  // the scanning scanner's calibration mode and rectangles
};

// The scanner: its palm camera's preview mode gives small frames (1164 x 756, the last 16 bytes
// of a row the info line, the image number modulo 16 eight bytes from the end), the flat mode's
// and, as sub-frames, the calibration mode's.
constexpr const char* kFlatModel = "ORVAR7A";
constexpr int32_t kScanCamMode = 0x02;
constexpr int32_t kScanWidth = 1164, kScanHeight = 756, kScanInfo = 16;
constexpr int32_t kFlatWidth = kScanWidth, kFlatHeight = kScanHeight;
constexpr int32_t kImageNumberFromEnd = 8;
constexpr int32_t kShutterUpperLimit = 1000;

// Makes every factory channel after setup until Restore.
void UseModel(const ModelSetup& setup);
void Restore();
// Whether a channel was built with that channel select mask.
bool IsChannelMask(uint32_t mask);
// The host background of the channel that made one since UseModel (null when none did).
ORVA::SharedChannelDataBackCorr* MadeBackground();

}  // namespace exposure_e2e
