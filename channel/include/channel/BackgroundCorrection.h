#pragma once
// Background correction switched on or off, with new correction images made first when asked:
// in the scanner's firmware (offset and slope images per capture mode, the result kept in the
// device status word) or on the host (2^k frames of the empty platen averaged into the shared
// background). After a new image the platen can be checked for dirt (601).
#include <cstdint>

#include "scanner/StatusCode.h"

namespace ORVA {

class ExposureHost;

struct BackgroundCorrectionRequest {
  bool enable = false;
  bool newImage = false;
  bool prepare = false;  // default shutter, full LUT and brightness optimisation first
  int32_t testImageMode = 0;
  bool restoreMode = true;
  double dirtThreshold = 1.0;  // 1 or more skips the dirt check
};

// -1 for a negative dirt threshold; else the firmware or the host run, as the channel has.
StatusCode DoEnableBackgroundCorrection(ExposureHost& host, const BackgroundCorrectionRequest& request);
StatusCode DoEnableBackgroundCorrection_HW(ExposureHost& host, const BackgroundCorrectionRequest& request);
StatusCode DoEnableBackgroundCorrection_SW(ExposureHost& host, const BackgroundCorrectionRequest& request);

// "ds": the channel's bits in the status word tell whether a correction image is kept; a failing
// "ds" leaves the valid flag. Returns enabled AND valid.
bool IsBackgroundCorrectionValid(ExposureHost& host);

// The pause after switching the illumination control on before the host background (ms).
constexpr int32_t kIlluminationControlSettleMs = 3000;

}  // namespace ORVA
