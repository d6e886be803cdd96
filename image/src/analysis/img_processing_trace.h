#pragma once
// The "ImgProcessing" channel of the analysis, filter, morphology and perfect-image modules.
#include "foundation/TraceChannel.h"

namespace image_analysis {
TraceChannel& ImgProcessingTrace();
}
