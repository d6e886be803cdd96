/*
 * Has the device make its own correction images over the command channel. Offset and slope images
 * take the same route: correction off, worker images invalidated, then TakeNewCorrImage, which
 * starts the image and polls until the device reports it finished. The offset variants differ in
 * their setup: one sends sdi commands around the image, the other sets the shutter to a dark value
 * and then puts the found one back.
 */
#include "channel/BackgroundCorrectorHW.h"

#include <chrono>

#include "channel/AcquisitionWorker.h"
#include "channel/Shutter.h"
#include "exposure/ExposureCommands.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "foundation/vlThreadSleep.h"
#include "parts/FirmwareCommand.h"

namespace ORVA {

using part_command::Format;
using part_command::Send;

namespace {

constexpr int32_t kCorrectionOff = 2;
constexpr int32_t kOffsetImageMode = 0x10;
constexpr int32_t kDarkImageMode = 0x20;

void invalidate(AcquisitionWorker* worker, bool acquireNow) {
  // Callers may pass no worker; then nothing is invalidated.
  if (worker) worker->InvalidateImages(acquireNow);
}

// The correction is switched off before each new image; its outcome does not matter.
void correctionOff(device_io::Device* comm, int32_t testImageMode) {
  Send(comm, Format("cor %x", static_cast<unsigned>(testImageMode + kCorrectionOff)));
}

}  // namespace

StatusCode BackgroundCorrectorHW::TakeNewCorrImage(int32_t mode) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(logger_, 16, &result, "BackgroundCorrectorHW::TakeNewCorrImage", "%s",
                            name_.c_str());
  if ((result = Send(comm_, Format("cor %x", static_cast<unsigned>(mode)))) != STATUS_OK) return result;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    uint32_t answer = 0;
    result = exposure_command::SendHex16(comm_, "avg", &answer);
    if (result != STATUS_OK) {
      if (logger_) logger_->Print(16, "Failed (nRc= %x)", static_cast<unsigned>(result));
      return result;
    }
    if (answer & kFinishedBit) {
      if (logger_) logger_->Print(16, "Finished (Answer= %lx)", static_cast<unsigned long>(answer));
      return result = STATUS_OK;
    }
    if (logger_) logger_->Print(16, "Not finished yet (Answer= %lx)", static_cast<unsigned long>(answer));
    // Tested after the query, so the device is asked at least once even with a timeout of 0, and a
    // finish reported at the last moment still counts.
    if (Clock::now() >= deadline) break;
    vlThread::Sleep(pauseMs_);
  }
  if (logger_) logger_->Print(16, "Timed out");
  return result = ERR_COMMAND_TIMEOUT;
}

// A test mode overrides the correction mode. Without one, mode 2 leads to cor 10, mode 4 to cor 20
// and other modes to cor 0.
int32_t SlopeImageCorrectorHW::ImageMode(int32_t correctionMode, int32_t testImageMode) {
  if (testImageMode != 0) return testImageMode;
  if (correctionMode == 2) return kOffsetImageMode;
  if (correctionMode == 4) return kDarkImageMode;
  return 0;
}

StatusCode SlopeImageCorrectorHW::CreateSlopeImage(AcquisitionWorker* worker, int32_t correctionMode,
                                                   int32_t testImageMode) {
  correctionOff(comm_, testImageMode);
  invalidate(worker, true);
  return TakeNewCorrImage(ImageMode(correctionMode, testImageMode));
}

StatusCode OffsetImageCorrectorHW_sdi_ctp::CreateOffsetImage(AcquisitionWorker* worker,
                                                             int32_t testImageMode) {
  correctionOff(comm_, testImageMode);
  StatusCode code = Send(comm_, "sdi 1");
  if (code != STATUS_OK) return code;
  invalidate(worker, true);
  if ((code = TakeNewCorrImage(testImageMode + kOffsetImageMode)) != STATUS_OK) return code;
  correctionOff(comm_, testImageMode);
  if ((code = Send(comm_, "sdi 0")) != STATUS_OK) return code;
  return Send(comm_, Format("ctp %x", 2u));
}

StatusCode OffsetImageCorrectorHW_Shutter_ofc::CreateOffsetImage(AcquisitionWorker* worker,
                                                                 int32_t testImageMode) {
  correctionOff(comm_, testImageMode);
  int32_t found = 0;
  StatusCode code = shutter_->Get(&found);
  if (code != STATUS_OK) return code;
  // Even a failed Set may have moved the shutter, so the value found is written back before
  // leaving.
  if ((code = shutter_->Set(darkShutterValue_, false)) != STATUS_OK) {
    shutter_->Set(found, false);
    return code;
  }
  invalidate(worker, true);
  code = TakeNewCorrImage(kDarkImageMode);
  if (code == STATUS_OK) {
    correctionOff(comm_, testImageMode);
    code = Send(comm_, Format("ofc %x", 1u));
  }
  // The dark value never stays behind, whatever failed after it was set.
  StatusCode restored = shutter_->Set(found, false);
  // A failed image matters more than a failed restore, so its code is returned first.
  if (code != STATUS_OK) return code;
  if (restored != STATUS_OK) return restored;
  // Images taken since the first call were exposed at the dark value; they are invalidated only
  // now that the shutter is back.
  invalidate(worker, true);
  return STATUS_OK;
}

}  // namespace ORVA
