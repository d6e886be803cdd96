/*
 * Brings one scanner channel up and down and guards its calls with state checks. Init queries the
 * capture modes, applies defaults and sets the initialized bit; Activate adds the active bit, and
 * DeActivate and Exit take the two back in reverse order. The bits live in channelState, and the
 * _Check helpers turn them into status codes. Init, Activate, DeActivate and Exit serialise on
 * channelLock and answer ERR_CHANNEL_BUSY when they cannot get it in time. The destructor runs
 * Exit, makes sure the capture thread has ended and then deletes images and parts.
 */
#include "channel/Channel.h"

#include <algorithm>
#include <cstring>

#include "channel/CalibrationRects.h"
#include "channel/CameraSettings.h"
#include "channel/CaptureModeSettings.h"
#include "channel/ChannelMemorySet.h"
#include "channel/Heater.h"
#include "channel/ILUT.h"
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "channel/IqeParamsArchive.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "processing/SharedChannelData.h"
#include "scanner/ChannelMemory.h"
#include "scanner/EnumNames.h"

namespace ORVA {

// The parts, mode records and shared data passed in belong to the channel from here on:
// _DeleteParts deletes them, so the caller must not. backCorr is merely borrowed, and passing null
// for it sets useHardwareBackCorr.
Channel::Channel(int32_t type, device_io::Device* transport, TraceChannel* trace, bool production,
                 const std::vector<CaptureModeSettings*>& settings,
                 const std::vector<IChannelMemory*>& memories, Heater* heaterPart,
                 Illumination* illuminationPart, ILUT* lutPart, Shutter* shutterPart, CameraSettings* camera,
                 LineAnalyzer* lana, CalibrationRects* rects, IqeParamsArchive* iqe, int32_t selectMask,
                 int32_t brightness, const std::vector<SharedChannelData*>& shared,
                 SharedChannelDataBackCorr* backCorr, bool stopOnStepChange, bool loadMemories)
    : ownedLogger(trace),
      channelType(type),
      comm(transport),
      logger(trace),
      captureModeSettings(settings),
      channelMemories(std::make_unique<ChannelMemorySet>(memories)),
      productionMode(production),
      heater(heaterPart),
      illumination(illuminationPart),
      lut(lutPart),
      shutter(shutterPart),
      cameraSettings(camera),
      lineAnalyzer(lana),
      acquisitionWorker(transport, trace),
      channelSelectMask(selectMask),
      calibrationRects(rects),
      iqeParams(iqe),
      useHardwareBackCorr(backCorr == nullptr),
      brightnessOptimization(brightness),
      ownedSharedData(shared),
      sharedBackCorr(backCorr),
      stopWorkerOnStepChange(stopOnStepChange),
      loadMemoriesOnInit(loadMemories) {
  _ReadSerialNumber();
  _BuildSupportedCaptureModes();
  // Each match overwrites scanModeId, so the last mode with a non-empty start table wins. Null
  // records and modes without micro scan settings are passed over.
  for (CaptureModeSettings* s : captureModeSettings) {
    MicroScanSettings* micro = s ? s->GetMicroScanSettings() : nullptr;
    if (micro && !micro->GetStartTable().empty()) scanModeId = s->GetMode();
  }
  // The shared state must agree with backCorrEnabled from the start; Exit later switches both off
  // together.
  if (sharedBackCorr)
    sharedBackCorr->state =
        backCorrEnabled ? SharedChannelDataBackCorr::kStateCorrect : SharedChannelDataBackCorr::kStateOff;
}

Channel::Channel(device_io::Device* transport, TraceChannel* trace, bool production, int32_t brightness,
                 bool stopOnStepChange, bool loadMemories)
    : ownedLogger(trace),
      comm(transport),
      logger(trace),
      channelMemories(std::make_unique<ChannelMemorySet>()),
      productionMode(production),
      acquisitionWorker(transport, trace),
      brightnessOptimization(brightness),
      stopWorkerOnStepChange(stopOnStepChange),
      loadMemoriesOnInit(loadMemories) {
  _ReadSerialNumber();
}

Channel::~Channel() {
  // The stop flag is raised before Exit, so the worker can see it even when Exit returns early
  // with an error.
  stopRequested = true;
  channelState &= static_cast<uint16_t>(~STATE_CAPTURING);
  Exit();
  if (captureThread) {
    // Exit could not stop the capture (the scanner is gone). The worker sees the stop at its next
    // frame or when its wait for one runs out; until it has ended it is the acquisition worker's
    // only caller (it stops the acquisition itself in production mode), so the acquisition is
    // stopped after it.
    if (ImgProcStepList* list = _CurrentStepList()) list->Abort();
    _JoinCaptureThread();
    acquisitionWorker.Stop();
  }
  // After a successful Exit the containers are already null and nothing is deleted here. After a
  // failed one this does the work, and the join above has cleared captureThread, so there is no
  // wait for the worker.
  _DeleteImageContainers();
  _DeleteParts();
}

// Without a transport, or when the command returns non-zero, serialNumber keeps its value and
// construction still goes on.
void Channel::_ReadSerialNumber() {
  if (!comm) return;
  char answer[257] = {};
  if (comm->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) == 0) serialNumber = answer;
}

void Channel::_BuildSupportedCaptureModes() {
  supportedCaptureModes.clear();
  // NONE goes in first, so it counts as supported even when there are no mode records.
  supportedCaptureModes.push_back(NONE);
  for (CaptureModeSettings* s : captureModeSettings)
    if (s) supportedCaptureModes.push_back(s->GetMode());
}

void Channel::_JoinCaptureThread() {
  if (captureThread && captureThread->joinable()) captureThread->join();
  // Clearing the pointer matters as much as the join: a null captureThread tells
  // _DeleteImageContainers and the destructor that there is no worker left to wait for.
  captureThread.reset();
}

// Pointers and lists are cleared once freed, so a second call finds nothing to delete. The capture
// thread must have ended before this runs, because the step lists it may be executing are deleted
// here.
void Channel::_DeleteParts() {
  delete heater;
  heater = nullptr;
  delete illumination;
  illumination = nullptr;
  delete lut;
  lut = nullptr;
  delete shutter;
  shutter = nullptr;
  delete cameraSettings;
  cameraSettings = nullptr;
  delete lineAnalyzer;
  lineAnalyzer = nullptr;
  // The settings never own their step list: the list goes first, then the record.
  for (CaptureModeSettings* s : captureModeSettings) {
    if (!s) continue;
    delete s->GetImgProcStepList();
    delete s;
  }
  captureModeSettings.clear();
  channelMemories.reset();
  delete calibrationRects;
  calibrationRects = nullptr;
  delete iqeParams;
  iqeParams = nullptr;
  for (SharedChannelData* d : ownedSharedData) delete d;
  ownedSharedData.clear();
  // The pointer is cleared without a delete because it is borrowed. If its object was also in
  // ownedSharedData, the loop above has just freed it and the pointer would dangle.
  sharedBackCorr = nullptr;
}

void Channel::_DeleteImageContainers() {
  // A worker that has ended its capture still commits and aborts the queues on its way out.
  if (captureThread) captureThreadDone.Wait(vlThread::SyncSignal2::kInfinite);
  // Locks are taken in the order intermediate, result, postprocess. GetNextImage and ReleaseImage
  // nest the result and postprocess locks the same way, and reversing the order in one place could
  // deadlock. A client inside WaitForImage holds its queue's lock, so the containers stay until it
  // returns.
  vlThread::MutexLocker intermediate(intermediateImageLock, vlThread::MutexLocker::kWaitForever);
  vlThread::MutexLocker results(resultImageLock, vlThread::MutexLocker::kWaitForever);
  for (ImageContainer*& c : imageContainers) {
    delete c;
    c = nullptr;
  }
  _FreePostprocessedImage();
}

// Waits for a running post-processing pass, which holds the same lock. An image handed out by that
// pass points at this buffer, so the client must be done with it.
void Channel::_FreePostprocessedImage() {
  vlThread::MutexLocker postprocessing(postprocessLock, vlThread::MutexLocker::kWaitForever);
  postprocessedImage.Free();
}

bool Channel::_IsDeviceOpen() {
  return comm != nullptr && comm->IsAvailable();
}

// The device is checked first, so an initialized channel whose scanner has gone reports
// ERR_DEVICE_IO.
StatusCode Channel::_GetInitializationState() {
  if (!_IsDeviceOpen()) return ERR_DEVICE_IO;
  if (!(channelState.load() & STATE_INITIALIZED)) return ERR_CHANNEL_NOT_INITIALIZED;
  return STATUS_OK;
}

// The first failing check decides the code: device, initialization, activation, mode, capture. For
// example, an inactive channel in mode NONE reports ERR_CHANNEL_NOT_ACTIVE, whatever the two flags
// say.
StatusCode Channel::_CheckState(bool allowDuringCapture, bool allowNoneMode) {
  StatusCode result = _GetInitializationState();
  if (result != STATUS_OK) return result;
  if (!IsActive()) return ERR_CHANNEL_NOT_ACTIVE;
  if (!allowNoneMode && GetCaptureMode() == NONE) return ERR_CHANNEL_INVALID_CAPTURE_MODE;
  if (!allowDuringCapture && IsCapturing()) return ERR_CAPTURE_IN_PROGRESS;
  return STATUS_OK;
}

namespace {
// Shared by the part checks below. A state error outranks inactivity, and inactivity outranks a
// missing part, so the "missing" code is returned just for a channel that is otherwise ready.
template <typename Part>
StatusCode checkPart(StatusCode state, bool active, const Part* part, StatusCode missing) {
  if (state != STATUS_OK) return state;
  if (!active) return ERR_CHANNEL_NOT_ACTIVE;
  return part ? STATUS_OK : missing;
}
}  // namespace

StatusCode Channel::_CheckCameraSettings() {
  return checkPart(_GetInitializationState(), IsActive(), cameraSettings, ERR_CHANNEL_NO_CAMERA_SETTINGS);
}
StatusCode Channel::_CheckIllumination() {
  return checkPart(_GetInitializationState(), IsActive(), illumination, ERR_CHANNEL_NO_ILLUMINATION);
}
StatusCode Channel::_CheckLUT() {
  return checkPart(_GetInitializationState(), IsActive(), lut, ERR_CHANNEL_NO_LUT);
}
StatusCode Channel::_CheckShutter() {
  return checkPart(_GetInitializationState(), IsActive(), shutter, ERR_CHANNEL_NO_SHUTTER);
}
StatusCode Channel::_CheckHeater() {
  // The heater answers on an inactive channel too.
  return checkPart(_GetInitializationState(), true, heater, ERR_CHANNEL_NO_HEATER);
}

CaptureModeSettings* Channel::_FindCaptureModeSettings(int32_t mode) {
  for (CaptureModeSettings* s : captureModeSettings)
    if (s && s->GetMode() == mode) return s;
  return nullptr;
}

// The list comes from the mode the acquisition worker currently holds and may be null; callers
// have to test it.
ImgProcStepList* Channel::_CurrentStepList() {
  return acquisitionWorker.GetCurrentSettings().GetImgProcStepList();
}

int32_t Channel::GetCaptureMode() {
  return acquisitionWorker.GetCurrentSettings().GetMode();
}

bool Channel::IsCaptureModeSupported(int32_t mode) {
  return std::find(supportedCaptureModes.begin(), supportedCaptureModes.end(), mode) !=
         supportedCaptureModes.end();
}

// An empty list of modes counts as supported.
bool Channel::AreCaptureModesSupported(const std::vector<int32_t>& modes) {
  return std::all_of(modes.begin(), modes.end(), [this](int32_t m) { return IsCaptureModeSupported(m); });
}

// The trace object is given the address of result, which is why the returns assign to it first.
// The signal is stored as a plain pointer and must outlive its use by the channel.
StatusCode Channel::Init(vlThread::SyncSignal2* signal) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::Init", "%s", serialNumber.c_str());
  // Just a fully initialized channel is turned away here. Other states, a closed device included,
  // go on to the steps below.
  if (_GetInitializationState() == STATUS_OK) return result = ERR_IS_INITIALIZED;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  imageSignal = signal;
  if ((result = _QueryCaptureModeSettings()) < 0) return result;
  // The outcome of loading the memories is not looked at, so it cannot stop the initialization.
  if (loadMemoriesOnInit) channelMemories->LoadAll();
  IsBackgroundCorrectionValid();
  if ((result = Reset()) < 0) return result;
  const StatusCode resetResult = result;
  _AdjustIlluMeasurentWindow();
  // The bit is set last, so an earlier failure leaves the channel uninitialized and Init can be
  // called again. A positive code from Reset is not an error and is passed on to the caller.
  channelState |= STATE_INITIALIZED;
  return result = resetResult;
}

// Stops at the first negative code. Otherwise the code of the last step that ran is returned, so a
// positive code from an earlier step is replaced by a later one.
StatusCode Channel::Reset() {
  StatusCode result = DoEnableBackgroundCorrection(false, false, false, testImageMode, true, 1.0);
  if (result < 0) return result;
  if (productionMode && shutter && (result = shutter->SetDefault()) < 0) return result;
  if (lut) {
    if ((result = lut->SetDefaultLUT()) < 0) return result;
    autoLutCapable = lut->IsAutoLutSupported();
  }
  // CHANNEL_Q4 is left out of switching the illumination on, and illumination that is already
  // enabled is not touched.
  if (channelType != CHANNEL_Q4 && illumination && !illumination->IsEnabled())
    return illumination->Enable(true);
  return result;
}

StatusCode Channel::Activate() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_INTERNAL, &result, "Channel::Activate", "%s", serialNumber.c_str());
  if ((result = _GetInitializationState()) < 0) return result;
  if (IsActive()) return result = ERR_CHANNEL_ALREADY_ACTIVE;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  // The active bit goes on before the mode is configured and is taken back below if that fails.
  // Without mode records, or with a null last one, the channel is active at this point.
  channelState |= STATE_ACTIVE;
  if (captureModeSettings.empty() || !captureModeSettings.back()) return result;
  // The warm-up configuration of the last mode; a channel that cannot be configured is not
  // left active as if it could.
  result = DoSetCaptureMode(captureModeSettings.back()->GetMode(), true, 0);
  // The configured mode is reset again once it has worked, and a positive code from configuring is
  // reported as STATUS_OK.
  if (result >= 0) {
    _ResetCaptureMode(false);
    return result = STATUS_OK;
  }
  channelState &= static_cast<uint16_t>(~STATE_ACTIVE);
  return result;
}

StatusCode Channel::DeActivate() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::DeActivate", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) < 0) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  result = StopCapture(true);
  // An idle channel answers ERR_NOT_CAPTURING, which is as good as a successful stop. The active
  // bit falls after the mode reset has succeeded; if either step fails the channel stays active
  // and the call can be repeated.
  if (result >= 0 || result == ERR_NOT_CAPTURING) {
    result = _ResetCaptureMode(true);
    if (result >= 0) channelState &= static_cast<uint16_t>(~STATE_ACTIVE);
  }
  return result;
}

// There is no check for an initialized channel, so a repeated call finds nothing to undo and
// succeeds. The parts are kept, so Init can follow.
StatusCode Channel::Exit() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::Exit", "%s", serialNumber.c_str());
  vlThread::MutexLocker locker(channelLock, kExitLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (IsActive()) {
    // DeActivate takes channelLock again while this method holds it, so the lock must let its
    // owner enter twice. If the device has gone, DeActivate fails and Exit returns here with
    // containers and state bits still in place.
    result = DeActivate();
    if (result < 0 && result != ERR_CHANNEL_NOT_ACTIVE) return result;
  }
  _DeleteImageContainers();
  backCorrValid = false;
  backCorrEnabled = false;
  if (sharedBackCorr) sharedBackCorr->state = SharedChannelDataBackCorr::kStateOff;
  channelState = 0;
  return result = STATUS_OK;
}

}  // namespace ORVA
