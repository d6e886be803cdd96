/*
 * Hands out references to static trace channels that live inside the functions, each configured
 * once, by the first call that asks for it.
 */
#include "processing_trace.h"

#include "foundation/CInitTTrace.h"

namespace image_trace {

namespace {

// Returns its argument so that the configuration can run as the initializer of a static reference,
// which C++ performs only once, even with several threads.
TraceChannel& Configured(TraceChannel& channel, const char* category, const char* name) {
  CInitTTrace::ConfigureChannel(channel, category, name, "", 0);
  return channel;
}

}  // namespace

TraceChannel& Processing(Module module) {
  static TraceChannel geometry;
  static TraceChannel trapez;
  static TraceChannel mtf;
  static TraceChannel defects;
  // The four channels are configured alike but remain separate objects; Geometry is served by the
  // default case.
  switch (module) {
    case Module::Trapez: {
      static TraceChannel& c = Configured(trapez, "ImgProcessing", "ImgProcessing");
      return c;
    }
    case Module::Mtf: {
      static TraceChannel& c = Configured(mtf, "ImgProcessing", "ImgProcessing");
      return c;
    }
    case Module::Defects: {
      static TraceChannel& c = Configured(defects, "ImgProcessing", "ImgProcessing");
      return c;
    }
    default: {
      static TraceChannel& c = Configured(geometry, "ImgProcessing", "ImgProcessing");
      return c;
    }
  }
}

TraceChannel& DogEarCorr() {
  static TraceChannel channel;
  static TraceChannel& c = Configured(channel, "DefectPixel", "DogEarCorr");
  return c;
}

TraceChannel& DefectsAnalysisChannel() {
  static TraceChannel channel;
  static TraceChannel& c = Configured(channel, "DefectPixel", "DefectsAnalysis");
  return c;
}

}  // namespace image_trace
