#pragma once
// The process-wide "ImgProcessing" trace channel the calibration analysis reports to.
#include "foundation/TraceChannel.h"

namespace ORVA {

TraceChannel& ImgProcessingTrace();

}  // namespace ORVA
