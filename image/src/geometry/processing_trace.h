#pragma once
// Trace channels of the image-processing modules, configured from the trace settings on first use.
#include "foundation/TraceChannel.h"

namespace image_trace {

// The "ImgProcessing" channel of one module (each module keeps its own).
enum class Module { Geometry, Trapez, Mtf, Defects };
TraceChannel& Processing(Module module);
// Channels of category "DefectPixel": "DogEarCorr" and "DefectsAnalysis".
TraceChannel& DogEarCorr();
TraceChannel& DefectsAnalysisChannel();

}  // namespace image_trace
