#include "analysis/img_processing_trace.h"

#include "foundation/CInitTTrace.h"

namespace image_analysis {

TraceChannel& ImgProcessingTrace() {
  // Built on first use, so callers from other static objects never meet it unbuilt.
  static TraceChannel channel;
  static CInitTTrace init(channel, "ImgProcessing", "ImgProcessing", "", 0);
  return channel;
}

}  // namespace image_analysis
