#pragma once
// The clean-surface check: one image of the empty platen through the mode's capture steps, then
// the share of sharp horizontal edges inside a margin of 50 pixels.
#include "scanner/StatusCode.h"

namespace ORVA {

class ExposureHost;

// 0 clean, 601 dirty, else the failure of the step switch, the image, the processing (a positive
// processing warning comes back unjudged) or -660 for the gradient.
StatusCode DoCheckCleanSurface(ExposureHost& host, bool disableCorrectionSteps, bool restoreMode,
                               double threshold);

}  // namespace ORVA
