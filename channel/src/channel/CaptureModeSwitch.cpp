// Switching the capture mode, the reset to mode 1, the first configuration of every mode, the
// step switches behind the public step operations and the mode kept across calibration captures.
#include <cstdint>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ILUT.h"
#include "channel/ImgProcStepList.h"
#include "channel/LUT.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// The order is a preference: _DisableCorrectionSteps takes the first mode the channel supports.
constexpr int32_t kCalibrationModes[] = {
    OPT_BRIGHTNESS,    FULLHAND_PREVIEW, FULLHAND_0500,    FULLHAND_1000,    PALMPRINT_PREVIEW_LOW,
    PALMPRINT_PREVIEW, PALMPRINT_0500,   PALMPRINT_1000,   TENPRINT_PREVIEW, TENPRINT_0500,
    TENPRINT_1000,     FINGER_PREVIEW,   FINGER_FLAT_0500, FINGER_FLAT_1000};
// The list is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<int32_t>& correctionStepTypes() {
  static const std::vector<int32_t> types{
      IMGPROCSTEP_PERFECT_IMAGE,         IMGPROCSTEP_MTFFILTER,      IMGPROCSTEP_BACKGROUND_CORRECTION,
      IMGPROCSTEP_CONTRAST_OPTIMIZATION, IMGPROCSTEP_AVERAGE_IMAGES, IMGPROCSTEP_FILL_AREA};
  return types;
}
// Fills the clip parameters where clipToWindow is false.
constexpr POINT kNoPoint{-1, -1};

void error(TraceChannel* logger, const char* text) {
  if (logger) logger->Error("%s", text);
}

}  // namespace

// Checks the channel's state, switches under the channel lock and then discards the queues. The
// checks write the reason to the log, whereas DoSetCaptureMode mostly just returns it.
StatusCode Channel::SetCaptureMode(int32_t mode, bool enableProcessing, int32_t result_mode,
                                   bool clipToWindow, POINT clipOrigin, POINT clipExtent) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetCaptureMode", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) {
    if (logger) logger->Error("_GetInitializationState() failed, error: %d", result);
    return result;
  }
  if (!IsActive()) {
    error(logger, "not active");
    return result = ERR_CHANNEL_NOT_ACTIVE;
  }
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  if (!IsCaptureModeSupported(mode)) {
    if (logger) logger->Error("capture mode not supported: %d", mode);
    return result = ERR_CHANNEL_INVALID_CAPTURE_MODE;
  }
  // DoSetCaptureMode takes the same lock again while it is held here, so the mutex has to admit
  // its own thread a second time.
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) {
    error(logger, "cannot get access to the channel");
    return result = ERR_CHANNEL_BUSY;
  }
  result = DoSetCaptureMode(mode, enableProcessing, result_mode, clipToWindow, clipOrigin, clipExtent);
  // Only negative values are failures; a positive warning still counts as a completed switch.
  if (result < 0) {
    if (logger) logger->Error("DoSetCaptureMode() failed, error: %d", result);
    return result;
  }
  // Queued images belong to the mode just left. _PrepareImageContainers creates new queues at the
  // next capture.
  _DeleteImageContainers();
  return result;
}

StatusCode Channel::SetCaptureMode(int32_t mode, bool enableProcessing, int32_t result_mode) {
  return SetCaptureMode(mode, enableProcessing, result_mode, false, kNoPoint, kNoPoint);
}

// Result mode 0 delivers images in the row order that processing produced; 1 and 2 make
// _CaptureWorker force bottom-up or top-down.
StatusCode Channel::SetCaptureMode(int32_t mode, bool enableProcessing) {
  return SetCaptureMode(mode, enableProcessing, 0);
}

StatusCode Channel::DoSetCaptureMode(int32_t mode, bool enableProcessing, int32_t result_mode) {
  return DoSetCaptureMode(mode, enableProcessing, result_mode, false, kNoPoint, kNoPoint);
}

// Does the switch itself and is also called directly, by _DisableCorrectionSteps and
// RememberCaptureMode, hence its own checks and lock. The old step list is left first, then the
// acquisition worker, line analyzer, LUT, scan table and new step list are set up in turn. A
// failure in any of these set-up stages resets the channel to no mode.
StatusCode Channel::DoSetCaptureMode(int32_t mode, bool enableProcessing, int32_t result_mode,
                                     bool clipToWindow, POINT clipOrigin, POINT clipExtent) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_INTERNAL, &result, "Channel::DoSetCaptureMode",
                         "%s, %d, %d, %d, %d (%ld,%ld)-(%ld,%ld)", serialNumber.c_str(), mode,
                         enableProcessing ? 1 : 0, result_mode, clipToWindow ? 1 : 0, long(clipOrigin.x),
                         long(clipOrigin.y), long(clipExtent.x), long(clipExtent.y));
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  if (!IsCaptureModeSupported(mode)) return result = ERR_CHANNEL_INVALID_CAPTURE_MODE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (logger) logger->Print(TRACE_INTERNAL, "capture mode %s", CaptureModeToString(mode).c_str());

  // NONE has no settings to look up and simply resets the channel. It gets this far only if
  // IsCaptureModeSupported accepts it.
  if (mode == NONE) return result = _ResetCaptureMode(false);
  CaptureModeSettings* record = _FindCaptureModeSettings(mode);
  if (!record) {
    error(logger, "Failed to get capture mode settings");
    return result = -1;
  }
  ImgProcStepList* newList = record->GetImgProcStepList();
  // Fetched before Configure changes the worker's current settings, because the old list still has
  // to be exited.
  ImgProcStepList* currentList = _CurrentStepList();

  // The mode is already set and has no clip window that could have changed, so switching the steps
  // is enough. A mode with clipping takes the full path even when it is the same one.
  if (!record->GetSupportsClipToActiveArea() && record->GetMode() == GetCaptureMode()) {
    if (currentList) {
      if (acquisitionWorker.IsCapturing() && stopWorkerOnStepChange &&
          currentList->RequiresAcquisitionStop() && (result = acquisitionWorker.Stop()) < 0)
        return result;
      currentList->EnableAllSteps(enableProcessing);
    }
    return result = STATUS_OK;
  }

  // The channel is not capturing at this point, but the acquisition worker has a state of its own:
  // after a capture _CaptureWorker just idles it unless productionMode is set.
  if (acquisitionWorker.IsCapturing() && stopWorkerOnStepChange) {
    // The new mode's list decides; the current one is asked only if the new mode has none.
    const bool needsStop = newList ? newList->RequiresAcquisitionStop()
                                   : (currentList && currentList->RequiresAcquisitionStop());
    if (needsStop && (result = acquisitionWorker.Stop()) < 0) return result;
  }
  if (currentList) currentList->Exit();

  const char* failure = nullptr;
  // The loop runs once. Each break leads to the shared failure handling below it, and success
  // returns from inside.
  do {
    if ((result = acquisitionWorker.Configure(clipToWindow, clipOrigin.x, clipOrigin.y, clipExtent.x,
                                              clipExtent.y, *record)) < 0) {
      failure = "Failed to configure acquisition worker";
      break;
    }
    // Read back from the worker after Configure, so the stages below work with the configured
    // geometry. The lookup must not move above that call.
    const CaptureModeSettings& current = acquisitionWorker.GetCurrentSettings();
    const ImageGeometry& geometry = current.GetImageGeometry();
    SIZE size{geometry.Width, geometry.Height};
    if (lineAnalyzer &&
        (result = lineAnalyzer->Configure(geometry.Width, geometry.Height, geometry.OffsX, geometry.OffsY,
                                          current.GetLanaOffsX(), current.GetLanaOffsY())) < 0) {
      failure = "Failed to configure LANA worker";
      break;
    }
    if (lut && autoLutCapable &&
        (result = SendAutoLutParams(*lut, geometry.Width, current.GetCaptureResolutionX())) < 0) {
      failure = "Failed to configure LUT worker";
      break;
    }
    MicroScanSettings* micro = current.GetMicroScanSettings();
    if (micro && (result = micro->ReadScanTable(comm)) < 0) {
      failure = "Failed to read scan table";
      break;
    }
    if (ImgProcStepList* list = current.GetImgProcStepList()) {
      if (micro) {
        // The steps receive the assembled image, not single frames: a 2 by 2 grid of 800 by 750
        // frames gives 1600 by 1500, the size Scan allocates.
        size.cx *= micro->GetGrid()[0];
        size.cy *= micro->GetGrid()[1];
      }
      if ((result = list->EnableAllSteps(enableProcessing)) < 0) {
        failure = "Failed to enable processing steps";
        break;
      }
      if ((result = list->Init(size)) < 0) {
        failure = "Failed to initialize processing steps";
        break;
      }
    }
    // Stored once everything has succeeded; after a failure _ResetCaptureMode sets it to 0.
    resultMode = result_mode;
    return result;
  } while (false);
  error(logger, failure);
  // The status of the reset is not used, so the caller sees the error that caused it.
  _ResetCaptureMode(false);
  return result;
}

// Exits the current steps and releases the acquisition worker. The result mode returns to 0 even
// when the release fails, while the failure itself is returned. A running capture is refused
// before anything changes.
StatusCode Channel::_ResetCaptureMode(bool forgetCameraMode) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_INTERNAL, &result, "Channel::_ResetCaptureMode", "%s",
                         serialNumber.c_str());
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  if (ImgProcStepList* list = _CurrentStepList()) list->Exit();
  // A stream whose stop failed may still run: the caller learns it, and the next reset tries again.
  result = acquisitionWorker.Release(forgetCameraMode);
  resultMode = 0;
  return result;
}

// Configures the worker once with each record and dumps that record, so a mode that cannot be
// configured shows up here. The first status other than STATUS_OK, a warning included, ends the
// pass and is returned. An empty table or a null record gives -1.
StatusCode Channel::_QueryCaptureModeSettings() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_INTERNAL, &result, "Channel::_QueryCaptureModeSettings", "%s",
                         serialNumber.c_str());
  if (captureModeSettings.empty()) return result = -1;
  for (CaptureModeSettings* record : captureModeSettings) {
    if (!record) return result = -1;
    if ((result = acquisitionWorker.Configure(*record)) != STATUS_OK) return result;
    record->Dump(logger, serialNumber.c_str());
  }
  // Otherwise the worker would stay configured for the last record in the table.
  acquisitionWorker.Release(false);
  return result = STATUS_OK;
}

// Filters the current list's step types down to the enabled ones. The output is cleared first, so
// it comes back empty when there is no list.
void Channel::GetEnabledImgProcSteps(std::vector<int32_t>& types) {
  types.clear();
  ImgProcStepList* list = _CurrentStepList();
  if (!list) return;
  std::vector<int32_t> all;
  list->GetStepTypes(all);
  for (int32_t type : all)
    if (list->IsStepEnabled(type)) types.push_back(type);
}

namespace {
// Stops the acquisition before a step change the list cannot take while it runs.
StatusCode stopForStepChange(AcquisitionWorker& worker, bool stopOnChange, const ImgProcStepList& list) {
  if (worker.IsCapturing() && stopOnChange && list.RequiresAcquisitionStop()) return worker.Stop();
  return STATUS_OK;
}
}  // namespace

// If the acquisition has to stop first and cannot, the step stays as it was and the error is
// returned. No channel lock is taken here.
StatusCode Channel::DoEnableImgProcStep(int32_t type, bool enable) {
  ImgProcStepList* list = _CurrentStepList();
  if (!list) return ERR_IMG_PROCESSING;
  StatusCode result = stopForStepChange(acquisitionWorker, stopWorkerOnStepChange, *list);
  if (result < 0) return result;
  return list->EnableStep(type, enable);
}

// Same rules as for a single step, with one stop for the whole set.
StatusCode Channel::DoEnableImgProcSteps(const std::vector<int32_t>& types, bool enable) {
  ImgProcStepList* list = _CurrentStepList();
  if (!list) return ERR_IMG_PROCESSING;
  StatusCode result = stopForStepChange(acquisitionWorker, stopWorkerOnStepChange, *list);
  if (result < 0) return result;
  return list->EnableSteps(types, enable);
}

// Switches to the first supported calibration mode with its steps enabled and then turns the
// correction steps off again. The caller is left in that mode; RememberCaptureMode can bring the
// earlier one back.
StatusCode Channel::_DisableCorrectionSteps(bool excludeOptBrightness) {
  // 0 stands for nothing found, so no mode in the table may have that value.
  int32_t chosen = 0;
  for (int32_t mode : kCalibrationModes) {
    if (excludeOptBrightness && mode == OPT_BRIGHTNESS) continue;
    if (IsCaptureModeSupported(mode)) {
      chosen = mode;
      break;
    }
  }
  if (!chosen) return ERR_CHANNEL_INVALID_CAPTURE_MODE;
  StatusCode result = DoSetCaptureMode(chosen, true, 0);
  if (result < 0) return result;
  DoEnableImgProcSteps(correctionStepTypes(), false);
  return result;
}

// Takes a snapshot of mode, result mode and enabled steps for the destructor to put back. The
// channel has to outlive this object, as the destructor calls into it.
RememberCaptureMode::RememberCaptureMode(Channel* channel, bool restore)
    : channel_(channel),
      mode_(channel->GetCaptureMode()),
      resultMode_(channel->GetResultMode()),
      restore_(restore) {
  channel->GetEnabledImgProcSteps(enabledSteps_);
}

RememberCaptureMode::~RememberCaptureMode() {
  // With restore false the object is inert and the channel stays in whatever mode it was given
  // meanwhile.
  if (!restore_) return;
  // The mode is set with its steps disabled so that the next call can enable exactly those
  // remembered. In the other order the switch would undo them.
  channel_->DoSetCaptureMode(mode_, false, resultMode_);
  channel_->DoEnableImgProcSteps(enabledSteps_, true);
}

}  // namespace ORVA
