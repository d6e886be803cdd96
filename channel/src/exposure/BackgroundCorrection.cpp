/*
 * Switches background correction on or off for a channel and, on request, makes new correction
 * images first. Requests branch on the shared data: without it the device is driven by cor
 * commands and makes its own images; with it frames are averaged here and published through the
 * shared background, stamp and state. Both paths run alike: check the request, remember the mode,
 * prepare shutter and brightness, make images per mode, check the platen for dirt, then switch.
 * The valid flag is cleared before new images are made and gates the dirt check; enabled follows
 * once the switch succeeds.
 */
#include "channel/BackgroundCorrection.h"

#include <chrono>
#include <functional>

#include "channel/BackgroundAveraging.h"
#include "channel/BackgroundCorrectorHW.h"
#include "channel/CaptureModeSettings.h"
#include "channel/ChannelBrightness.h"
#include "channel/CleanSurfaceCheck.h"
#include "channel/ExposureHost.h"
#include "channel/ILUT.h"
#include "channel/Shutter.h"
#include "exposure/ExposureCommands.h"
#include "exposure/WholeRingFrame.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"
#include "parts/FirmwareCommand.h"
#include "processing/SharedChannelData.h"

namespace ORVA {

using part_command::Format;
using part_command::Send;

namespace {

constexpr int32_t kCorrectionOn = 1;
constexpr int32_t kCorrectionOff = 2;
constexpr int32_t kBeforeDirtCheck = 3;
constexpr int32_t kAfterDirtyImage = 0x80;

StatusCode sendCor(ExposureHost& host, int32_t value) {
  return Send(host.Comm(), Format("cor %x", static_cast<unsigned>(value)));
}

void error(ExposureHost& host, const char* text) {
  if (host.Logger()) host.Logger()->Error("%s", text);
}

StatusCode failed(ExposureHost& host, const char* text, StatusCode code) {
  error(host, text);
  return code;
}

// The worker is started for a step and stopped again only when the step started it.
class WorkerRun {
 public:
  explicit WorkerRun(ExposureHost& host) : host_(host) {}
  ~WorkerRun() { Stop(); }
  // A worker already capturing belongs to someone else: started_ stays false and Stop leaves it
  // running. A positive code counts as started, so that worker is stopped again too.
  StatusCode Start() {
    if (host_.IsWorkerCapturing()) return STATUS_OK;
    StatusCode code = host_.StartWorker();
    started_ = code >= 0;
    return code;
  }
  void Stop() {
    if (started_) host_.StopWorker();
    started_ = false;
  }

 private:
  ExposureHost& host_;
  bool started_ = false;
};

uint32_t tickMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A new background always carries a new stamp, so the step never misses it.
void stamp(SharedChannelDataBackCorr& shared) {
  uint32_t now = tickMs();
  // Two backgrounds within one millisecond would otherwise share a stamp: with 5000 already
  // stored, a second call at 5000 stores 5001.
  if (now == shared.timestamp) ++now;
  shared.timestamp = now;
}

// The clean-surface check after a correction that took effect: a check that fails says nothing
// about the platen, so it is traced and its code goes no further.
StatusCode checkDirt(ExposureHost& host, bool disableCorrectionSteps, double threshold) {
  const StatusCode dirt = DoCheckCleanSurface(host, disableCorrectionSteps, false, threshold);
  if (dirt >= 0) return dirt;
  if (host.Logger()) host.Logger()->Warning("Dirt check failed (Code= %d)", dirt);
  return STATUS_OK;
}

// A dirty platen (601) joins a successful run.
StatusCode withDirt(StatusCode result, StatusCode dirt) {
  return (result >= 0 && dirt > 0) ? dirt : result;
}

// Shutter to default, full LUT, brightness: the optics' reference state. The LUT window is kept
// in *lower/*upper once read.
StatusCode prepareHardware(ExposureHost& host, const BackgroundCorrectionRequest& r, bool* lutSaved,
                           uint32_t* lower, uint32_t* upper) {
  BackCorrFields f = host.BackCorr();
  // Correction goes off before shutter and brightness are touched, so that brightness is not
  // measured on corrected images. With test mode 0 this sends cor 2.
  StatusCode code = sendCor(host, r.testImageMode + kCorrectionOff);
  if (code != STATUS_OK) return failed(host, "ExecuteCmd() failed", code);
  *f.enabled = false;
  if ((code = host.DisableCorrectionSteps(false)) < 0) return failed(host, "SetCaptureMode() failed", code);
  // lutSaved is set directly after the read, ahead of the steps that may still fail, so the caller
  // can put the window back even when this method returns an error.
  if ((code = host.Lut()->GetLUT(lower, upper)) != STATUS_OK) return failed(host, "get LUT failed", code);
  *lutSaved = true;
  if ((code = host.Lut()->SetFullLUT()) != STATUS_OK) return failed(host, "set full LUT failed", code);
  if ((code = host.ShutterPart()->SetDefault()) != STATUS_OK)
    return failed(host, "set default shutter failed", code);
  // The run ends with this method: its destructor stops the worker on each return below, unless
  // the worker was capturing already.
  WorkerRun worker(host);
  if ((code = worker.Start()) < 0) return failed(host, "start of acquisition failed", code);
  if (f.brightnessOptimization == 1 || f.brightnessOptimization == 2)
    code = OptimizeChannelBrightness(host, f.brightnessOptimization);
  return code;
}

// Offset and slope images for every mode that asks for them. The first failure is kept; valid
// only when every mode got its slope image.
StatusCode makeHardwareImages(ExposureHost& host, int32_t correctionMode, int32_t testImageMode) {
  BackCorrFields f = host.BackCorr();
  StatusCode result = STATUS_OK;
  bool allMade = true;
  for (CaptureModeSettings* mode : host.Modes()) {
    if (!mode || !mode->GetInitializeBackCorr()) continue;
    StatusCode code = host.SetMode(mode->GetMode());
    if (code < 0) {
      error(host, "SetCaptureMode failed");
      result = code;
      allMade = false;
      break;
    }
    if ((code = Send(host.Comm(), Format("avg %x", static_cast<unsigned>(mode->GetBackCorrAvgParam())))) !=
        STATUS_OK) {
      result = code;
      allMade = false;
      break;
    }
    *f.enabled = false;
    std::shared_ptr<IOffsetImageCorrectorHW> offset = mode->GetOffsetImageCorrector();
    if (offset && (code = offset->CreateOffsetImage(host.Worker(), testImageMode)) != STATUS_OK) {
      result = code;
      allMade = false;
      break;
    }
    SlopeImageCorrectorHW slope(host.Logger(), host.SerialNumber(), host.Comm());
    code = slope.CreateSlopeImage(host.Worker(), correctionMode, testImageMode);
    // Unlike the failures above, a failed slope image does not end the loop: later modes still get
    // their turn, while allMade keeps the set invalid.
    if (code < 0) {
      allMade = false;
      if (result >= 0) result = code;
    }
  }
  *f.valid = allMade && result >= 0;
  return result;
}

}  // namespace

StatusCode DoEnableBackgroundCorrection(ExposureHost& host, const BackgroundCorrectionRequest& request) {
  // The threshold also acts as a switch: from 1.0 upward both variants skip the dirt check.
  if (request.dirtThreshold < 0.0) return ERR_INVALID_PARAM_VALUE;
  if (host.BackCorr().shared == nullptr) return DoEnableBackgroundCorrection_HW(host, request);
  return DoEnableBackgroundCorrection_SW(host, request);
}

StatusCode DoEnableBackgroundCorrection_HW(ExposureHost& host, const BackgroundCorrectionRequest& r) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host.Logger(), 16, &result, "Channel::DoEnableBackgroundCorrection_HW",
                            "%s, %d, %d, %d, %.4f", host.SerialNumber().c_str(), r.enable, r.newImage,
                            r.prepare, r.dirtThreshold);
  BackCorrFields f = host.BackCorr();
  if (r.enable && !r.newImage && !*f.valid) return result = ERR_CHANNEL_NO_BACK_CORR_IMAGE;
  // LUT and shutter take part in new images only: a channel without them can still switch.
  if (r.enable && r.newImage && !host.Lut()) return result = ERR_CHANNEL_NO_LUT;
  if (r.enable && r.newImage && !host.ShutterPart()) return result = ERR_CHANNEL_NO_SHUTTER;
  // Read now because valid is overwritten while images are made; later it tells whether a valid
  // correction existed before this request.
  const bool wasValid = *f.valid;
  std::shared_ptr<void> guard = host.RememberMode(r.restoreMode);
  int32_t correctionMode = 0;
  StatusCode dirt = STATUS_OK;

  if (r.enable && r.newImage) {
    host.StopWorker();
    bool lutSaved = false;
    uint32_t lower = 0, upper = 0;
    if (r.prepare) result = prepareHardware(host, r, &lutSaved, &lower, &upper);
    if (result >= 0) {
      // Read after preparation and kept for the steps below; when no new image is asked for, it
      // stays 0.
      exposure_command::ReadCorrectionMode(host.Comm(), &correctionMode);
      *f.valid = false;
      result = makeHardwareImages(host, correctionMode, r.testImageMode);
    }
    // The full table serves the new images only, so the window goes back whether or not they
    // worked; a failure here is just logged.
    if (lutSaved && host.Lut()->SetLUT(lower, upper) != STATUS_OK && host.Logger())
      host.Logger()->Warning("Failed to restore LUT");
  }

  if (r.enable && result >= 0 && r.testImageMode == 0 && *f.valid && r.dirtThreshold < 1.0) {
    // Modes 2 and 4 get no command here after a new image, as their last image request comes only
    // after the check.
    if (!r.newImage || correctionMode == 0 || correctionMode == 1) sendCor(host, kBeforeDirtCheck);
    host.InvalidateImages(false);
    dirt = checkDirt(host, correctionMode != 4, r.dirtThreshold);
    if (dirt == WRN_OPTICS_SURFACE_DIRTY && r.newImage && wasValid && correctionMode == 1)
      sendCor(host, kAfterDirtyImage);
  }

  bool ended = false;
  // With test mode 0, CreateSlopeImage asked for image mode 0x10 or 0x20 here. The request for
  // mode 0 follows only now, and is left out when the platen is dirty and a valid correction
  // existed before.
  if (r.enable && (correctionMode == 2 || correctionMode == 4)) {
    if (result < 0) {
      ended = true;
    } else if (r.newImage && r.testImageMode == 0 && (!wasValid || dirt != WRN_OPTICS_SURFACE_DIRTY)) {
      SlopeImageCorrectorHW slope(host.Logger(), host.SerialNumber(), host.Comm());
      result = slope.TakeNewCorrImage(0);
    }
  }

  if (!ended && result >= 0) {
    // Enabled with test mode 0 this sends cor 1, disabled cor 2. The enabled flag changes only
    // once the command has succeeded.
    result = sendCor(host, (r.enable ? kCorrectionOn : kCorrectionOff) + r.testImageMode);
    if (result == STATUS_OK) {
      *f.enabled = r.enable;
      if (r.enable) {
        uint32_t word = 0;
        if (exposure_command::SendHex16(host.Comm(), "ds", &word) != STATUS_OK) word = 0;
        // The channel's bits are added to the word read back, so 0x5 with mask 0x2 goes out as 7.
        // IsBackgroundCorrectionValid later looks for the same bits.
        word |= static_cast<uint32_t>(f.channelSelectMask);
        Send(host.Comm(), Format("ds %lx", static_cast<unsigned long>(word)));
      }
    }
    result = withDirt(result, dirt);
  }
  host.InvalidateImages(false);
  return result;
}

StatusCode DoEnableBackgroundCorrection_SW(ExposureHost& host, const BackgroundCorrectionRequest& r) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host.Logger(), 16, &result, "Channel::DoEnableBackgroundCorrection_SW",
                            "%s, %d, %d, %d, %.4f", host.SerialNumber().c_str(), r.enable, r.newImage,
                            r.prepare, r.dirtThreshold);
  BackCorrFields f = host.BackCorr();
  SharedChannelDataBackCorr& shared = *f.shared;
  if (r.enable && !r.newImage && !*f.valid) return result = ERR_CHANNEL_NO_BACK_CORR_IMAGE;
  if (r.enable && r.newImage && !host.ShutterPart()) return result = ERR_CHANNEL_NO_SHUTTER;
  const bool wasValid = *f.valid;
  std::shared_ptr<void> guard = host.RememberMode(r.restoreMode);
  Img8Bit previous;
  bool previousSaved = false;
  StatusCode dirt = STATUS_OK;

  if (r.enable && r.newImage) {
    if (r.prepare) {
      *f.enabled = false;
      shared.state = SharedChannelDataBackCorr::kStateOff;
      WorkerRun worker(host);
      if ((result = host.DisableCorrectionSteps(false)) < 0) {
        error(host, "SetCaptureMode() failed");
      } else if ((result = host.ShutterPart()->SetDefault()) != STATUS_OK) {
        error(host, "set default shutter failed");
      } else if ((result = worker.Start()) < 0) {
        error(host, "start of acquisition failed");
      } else if (f.brightnessOptimization == 1) {
        result = OptimizeChannelBrightness(host, 1);
      } else if (f.brightnessOptimization == 3) {
        if ((result = host.EnableIlluminationControl(true)) >= 0) host.Pause(kIlluminationControlSettleMs);
      }
    }
    // The old background is copied before the loop overwrites it, so a dirty platen can bring it
    // back. If the copy fails, the request ends while that background is still in place.
    if (result >= 0 && wasValid && shared.background.IsAllocated()) {
      if (previous.CopyFrom(shared.background, true, shared.background.IsBottomUp()) != 0)
        result = ERR_IMG_PROCESSING;
      else
        previousSaved = true;
    }
    if (result >= 0) {
      *f.valid = false;
      for (CaptureModeSettings* mode : host.Modes()) {
        if (!mode || !mode->GetInitializeBackCorr()) continue;
        if ((result = host.SetMode(mode->GetMode())) < 0) {
          error(host, "SetCaptureMode failed");
          break;
        }
        host.InvalidateImages(false);
        WorkerRun worker(host);
        if ((result = worker.Start()) < 0) {
          error(host, "Start of acquisition failed");
          break;
        }
        const int32_t width = mode->GetImageGeometry().Width, height = mode->GetImageGeometry().Height;
        Img8Bit averaged;
        WholeRingFrame frames([&host](Img8Bit** f, uint64_t* s) { return host.NextRingFrame(f, s); },
                              [&host](uint64_t s) { return host.IsFrameIntact(s); }, host.Logger(),
                              "background");
        // std::function copies its callable; std::ref makes each call go to this one frames
        // object, so what it keeps between frames stays together.
        result = AverageFrames(std::ref(frames), BackgroundFrameCount(mode->GetBackCorrAvgParam()), width,
                               height, averaged);
        if (result != STATUS_OK) {
          error(host, "GetNextImage failed");
          break;
        }
        worker.Stop();
        shared.background.Free();
        if (shared.background.CopyFrom(averaged, true, averaged.IsBottomUp()) != 0) {
          result = ERR_IMG_PROCESSING;
          break;
        }
        // The stamp follows the finished copy, since a changed stamp announces new pixels.
        stamp(shared);
        *f.valid = true;
      }
    }
  }

  if (result >= 0 && r.enable && *f.valid && r.dirtThreshold < 1.0) {
    // During the check the step is put into the background state. An off state, such as prepare
    // leaves behind, stays off.
    const int32_t state = shared.state;
    if (state != SharedChannelDataBackCorr::kStateOff)
      shared.state = SharedChannelDataBackCorr::kStateBackground;
    dirt = checkDirt(host, true, r.dirtThreshold);
    // A step that was switched off meanwhile must not be revived by the old state.
    if (shared.state != SharedChannelDataBackCorr::kStateOff) shared.state = state;
    // Dirt on the platen would become part of the new background, so the saved one returns under a
    // fresh stamp; the caller still gets the dirty code.
    if (dirt == WRN_OPTICS_SURFACE_DIRTY && previousSaved) {
      if (shared.background.CopyFrom(previous, true, previous.IsBottomUp()) != 0) {
        result = ERR_IMG_PROCESSING;
      } else {
        stamp(shared);
      }
    }
  }
  if (result >= 0) {
    *f.enabled = r.enable;
    shared.state = r.enable ? SharedChannelDataBackCorr::kStateCorrect : SharedChannelDataBackCorr::kStateOff;
  }
  host.InvalidateImages(false);
  return result = withDirt(result, dirt);
}

// Answers whether correction is both enabled and valid, not valid alone. It reads the ds word and
// requires all bits of the channel mask: mask 0x6 with word 0x2 is invalid. A failed query leaves
// valid as it was, and enabled can only fall here, never rise.
bool IsBackgroundCorrectionValid(ExposureHost& host) {
  BackCorrFields f = host.BackCorr();
  uint32_t word = 0;
  if (exposure_command::SendHex16(host.Comm(), "ds", &word) == STATUS_OK) {
    const uint32_t mask = static_cast<uint32_t>(f.channelSelectMask);
    *f.valid = (word & mask) == mask;
  }
  *f.enabled = *f.enabled && *f.valid;
  return *f.enabled;
}

}  // namespace ORVA
