#pragma once
// Contrast on a live image: the lower LUT bound from the darkest well-populated grey level (or
// the firmware's automatic LUT), and the return to the default window.
#include "scanner/StatusCode.h"

namespace ORVA {

class ExposureHost;

// -635 without a LUT; -661 when the bound found lies above the LUT's highest lower (nothing on
// the platen). A failure leaves the window it found.
StatusCode OptimizeContrast(ExposureHost& host);
StatusCode SetDefaultContrast(ExposureHost& host);

}  // namespace ORVA
