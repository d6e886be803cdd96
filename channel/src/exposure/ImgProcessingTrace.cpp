#include "exposure/ImgProcessingTrace.h"

#include "foundation/CInitTTrace.h"

namespace ORVA {

TraceChannel& ImgProcessingTrace() {
  // Built on first use, so no other static object meets it unbuilt.
  static TraceChannel channel;
  static CInitTTrace init(channel, "ImgProcessing", "ImgProcessing", "", 0);
  return channel;
}

}  // namespace ORVA
