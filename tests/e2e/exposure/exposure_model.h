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

// The flat mode's camera mode on a HALVIK: 1500 x 1000, the last 8 bytes of a row the marks.
constexpr int32_t kFlatCamMode = 0x85;
constexpr int32_t kFlatWidth = 1500, kFlatHeight = 1000;
constexpr int32_t kRowTail = 8;
// The scanning camera's preview mode on the scanners with a micro-scan: 1164 x 756 sub-frames,
// the last 16 bytes of a row the info line.
constexpr int32_t kScanCamMode = 0x02;
constexpr int32_t kScanWidth = 1164, kScanHeight = 756, kScanInfo = 16;
constexpr int32_t kShutterUpperLimit = 1000;

// Makes every factory channel after setup until Restore.
void UseModel(const ModelSetup& setup);
void Restore();
// The channel select mask the last channel was built with, and its host background (null
// without host correction).
int32_t LastChannelMask();
ORVA::SharedChannelDataBackCorr* LastSharedBackground();

}  // namespace exposure_e2e
