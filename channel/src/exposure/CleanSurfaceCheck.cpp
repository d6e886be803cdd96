/*
 * Takes one image, runs it through the channel's processing and leaves the verdict against the
 * threshold to JudgeCleanSurface.
 */
#include "channel/CleanSurfaceCheck.h"

#include "channel/ExposureHost.h"
#include "channel/ExposureMeasures.h"
#include "foundation/FunctionTrace.h"
#include "image/Img8Bit.h"

namespace ORVA {

StatusCode DoCheckCleanSurface(ExposureHost& host, bool disableCorrectionSteps, bool restoreMode,
                               double threshold) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host.Logger(), 16, &result, "Channel::DoCheckCleanSurface", "%s",
                            host.SerialNumber().c_str());
  // Created before anything is changed and held to the end of the function, so the early returns
  // below are covered as well.
  std::shared_ptr<void> guard = host.RememberMode(restoreMode);
  // A running capture keeps its correction steps, whatever the caller asked for.
  if (disableCorrectionSteps && !host.IsCapturing()) {
    if ((result = host.DisableCorrectionSteps(true)) != STATUS_OK) return result;
  }
  Img8Bit* frame = nullptr;
  if ((result = host.TakeSingleImage(&frame)) != STATUS_OK) return result;
  Img8Bit processed;
  if ((result = host.ProcessFrame(*frame, processed)) != STATUS_OK) return result;
  return result = JudgeCleanSurface(processed, threshold, host.Logger());
}

}  // namespace ORVA
