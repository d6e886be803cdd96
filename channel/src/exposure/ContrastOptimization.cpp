/*
 * Finds the lower LUT bound that suits the current image and sets it together with the default
 * upper bound, or puts the default LUT in place. OptimizeContrast saves the bounds, prepares the
 * stream, lets findLower obtain the new bound and then undoes its preparations. An idle channel
 * has its worker started and stopped for this, while a capturing one keeps running and has a frame
 * dropped at the end. Any failure after the bounds are saved and the stream is ready puts the old
 * bounds back.
 */
#include "channel/ContrastOptimization.h"

#include "channel/ExposureHost.h"
#include "channel/ExposureMeasures.h"
#include "channel/ILUT.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

constexpr int32_t kAverageImagesStep = 12;

// The lower bound from one processed frame (the firmware's, with the automatic LUT).
StatusCode findLower(ExposureHost& host, ILUT& lut, bool capturing, uint32_t* lower) {
  TraceChannel* logger = host.Logger();
  // The firmware also delivers an upper bound, but it is discarded; OptimizeContrast uses the
  // default upper bound on both paths.
  if (host.AutoLutCapable()) {
    uint32_t upper = 0;
    StatusCode code = lut.RunAutoLut(true, lower, &upper);
    if (code == STATUS_OK && logger)
      logger->Print(32, "Optimized HW LUT: min= 0x%04lx", static_cast<unsigned long>(*lower));
    return code;
  }
  // The full LUT goes in before the frame is taken, so the bound is not measured through the old
  // one. It stays set on return, and the caller replaces it in success and failure alike.
  StatusCode code = lut.SetFullLUT();
  if (code != STATUS_OK) return code;
  Img8Bit* frame = nullptr;
  // During a capture the first frame may still stem from the old LUT, so it is skipped and the
  // second one is measured.
  if (capturing) code = host.NextFrame(&frame, false);
  if (code == STATUS_OK) code = host.NextFrame(&frame, false);
  Img8Bit processed;
  if (code == STATUS_OK) code = host.ProcessFrame(*frame, processed);
  if (code != STATUS_OK) {
    if (logger) logger->Error("Image acquisition failed");
    return code;
  }
  *lower = HostContrastLower(processed, frame->GetXResolution(), lut.GetAutoLutByteFactor(),
                             lut.GetAutoLutIntFactor());
  if (logger) logger->Print(32, "Optimized SW LUT: min= 0x%04lx", static_cast<unsigned long>(*lower));
  return STATUS_OK;
}

}  // namespace

StatusCode OptimizeContrast(ExposureHost& host) {
  int result = STATUS_OK;
  TraceChannel* logger = host.Logger();
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::_OptimizeContrast", "%s",
                            host.SerialNumber().c_str());
  ILUT* lut = host.Lut();
  if (!lut) return result = ERR_CHANNEL_NO_LUT;
  uint32_t savedLower = 0, savedUpper = 0;
  if ((result = lut->GetLUT(&savedLower, &savedUpper)) != STATUS_OK) return result;
  const bool capturing = host.IsCapturing();
  // While capturing the mode cannot change, so the guard only restores an idle channel.
  std::shared_ptr<void> guard = host.RememberMode(!capturing);
  bool averaging = false;
  if (capturing) {
    averaging = host.IsStepEnabled(kAverageImagesStep);
    // Switched off only if it was on; the flag makes sure the end does not enable a step the user
    // had disabled.
    if (averaging) host.EnableStep(kAverageImagesStep, false);
  } else {
    result = host.DisableCorrectionSteps(false);
    if (result == STATUS_OK) result = host.StartWorker();
    if (result < 0) {
      lut->SetLUT(savedLower, savedUpper);
      return result;
    }
  }
  uint32_t lower = 0;
  result = findLower(host, *lut, capturing, &lower);
  if (result == STATUS_OK) {
    // A bound above the maximum counts as nothing lying on the surface; a bound equal to the
    // maximum is still accepted.
    if (lower > static_cast<uint32_t>(lut->GetMaxLower())) {
      if (logger) logger->Print(32, "Lower LUT= 0x%04lx", static_cast<unsigned long>(lower));
      result = ERR_NO_HAND_FINGER;
    } else {
      const uint32_t upper = static_cast<uint32_t>(lut->GetDefaultUpper());
      if (logger) logger->Print(32, "Optimized LUT: max= 0x%04lx", static_cast<unsigned long>(upper));
      result = lut->SetLUT(lower, upper);
    }
  }
  if (result != STATUS_OK) lut->SetLUT(savedLower, savedUpper);
  if (capturing) {
    if (averaging) host.EnableStep(kAverageImagesStep, true);
    // This frame may date from before the last changes, so it is taken and ignored. A failure to
    // get it does not alter the result.
    Img8Bit* dropped = nullptr;
    host.NextFrame(&dropped, false);
  } else {
    // The worker stops before the guard goes out of scope, so the mode is restored with the stream
    // already halted.
    host.StopWorker();
  }
  return result;
}

StatusCode SetDefaultContrast(ExposureHost& host) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host.Logger(), 16, &result, "Channel::_SetDefaultContrast", "%s",
                            host.SerialNumber().c_str());
  ILUT* lut = host.Lut();
  if (!lut) return result = ERR_CHANNEL_NO_LUT;
  result = lut->SetDefaultLUT();
  // As above, one possibly outdated frame is consumed during a capture, and only the LUT's own
  // code is returned.
  if (host.IsCapturing()) {
    Img8Bit* dropped = nullptr;
    host.NextFrame(&dropped, false);
  }
  return result;
}

}  // namespace ORVA
