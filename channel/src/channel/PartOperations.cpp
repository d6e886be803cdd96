// The channel's forms of its parts' operations (shutter, LUT, camera, illumination, heater),
// illumination control, contrast, the image-quality parameters and the memory blocks.
#include <cstdint>

#include "channel/CameraSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/Heater.h"
#include "channel/ILUT.h"
#include "channel/Illumination.h"
#include "channel/IqeParamsArchive.h"
#include "channel/Shutter.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "foundation/vlThreadSleep.h"

namespace ORVA {
namespace {
// Contrast runs from 0 to 48 with both ends valid, and SetContrast spreads it over the lower LUT
// bound. GetContrast uses the literal 48.0 for the way back, so a change here has to be made there
// too.
constexpr int32_t kContrastSteps = 48;
constexpr int32_t kContrastPollMs = 20;
// Together with the 20 ms pause this bounds the wait in OptimizeContrast: 250 polls x 20 ms, about
// 5 seconds.
constexpr int32_t kContrastPolls = 250;
}  // namespace

void Channel::_InvalidateImagesIf(bool invalidateImages) {
  if (invalidateImages) acquisitionWorker.InvalidateImages(false);
}

// A changing part operation: its check, the channel lock, the call, and the images taken before
// the change made worthless when asked (whatever the part answered).
#define ORVA_PART_CHANGE(NAME, CHECK, INVALIDATE, CALL)                                                    \
  int result = 0;                                                                                          \
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::" NAME, "%s", serialNumber.c_str()); \
  if ((result = CHECK()) != STATUS_OK) return result;                                                      \
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);                                               \
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;                                                \
  result = CALL;                                                                                           \
  _InvalidateImagesIf(INVALIDATE);                                                                         \
  return result;

// A reading part operation: its check, then the call, without the channel lock, so a read is not
// held up by a change in progress. CALL is pasted in as text and so runs after CHECK has passed.
// The tracer holds the address of result, which is why a return assigns to result first: the
// traced and the returned value stay the same.
#define ORVA_PART_READ(NAME, CHECK, CALL)                                                                  \
  int result = 0;                                                                                          \
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::" NAME, "%s", serialNumber.c_str()); \
  if ((result = CHECK()) != STATUS_OK) return result;                                                      \
  return result = CALL;

// Follows the same steps as ORVA_PART_CHANGE but is written out, because a further check has to
// sit between taking the lock and calling the shutter.
StatusCode Channel::SetShutter(int32_t value, bool storeAsDefault, bool invalidateImages) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetShutter", "%s",
                         serialNumber.c_str());
  if ((result = _CheckShutter()) != STATUS_OK) return result;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  // Storing a default needs production mode. The refusal comes before the shutter is touched, so
  // neither the current value nor the images already taken are affected by it.
  if (storeAsDefault && !productionMode) {
    if (logger) logger->Error("Production mode required to store shutter as default");
    return result = ERR_DEVICE_WRITE_PARAM;
  }
  result = shutter->Set(value, storeAsDefault);
  _InvalidateImagesIf(invalidateImages);
  return result;
}

StatusCode Channel::GetShutter(int32_t* value){
    ORVA_PART_READ("GetShutter", _CheckShutter,
                   shutter->Get(value))} StatusCode Channel::SetDefaultShutter(bool invalidateImages){
    ORVA_PART_CHANGE("SetDefaultShutter", _CheckShutter, invalidateImages,
                     shutter->SetDefault())} StatusCode Channel::GetDefaultShutter(int32_t* value){
    ORVA_PART_READ("GetDefaultShutter", _CheckShutter, shutter->GetDefault(value))}

StatusCode Channel::SetLUT(int32_t lower, int32_t upper, bool invalidateImages) {
  ORVA_PART_CHANGE("SetLUT", _CheckLUT, invalidateImages,
                   lut->SetLUT(static_cast<uint32_t>(lower), static_cast<uint32_t>(upper)))
}

namespace {
// Lets the three LUT getters share one conversion: the member pointer picks which window is read,
// and the locals bridge the part's unsigned bounds to the signed ones of the channel. Either
// output pointer may be null.
StatusCode readWindow(StatusCode (ILUT::*read)(uint32_t*, uint32_t*), ILUT* lut, int32_t* lower,
                      int32_t* upper) {
  uint32_t l = 0, u = 0;
  const StatusCode result = (lut->*read)(&l, &u);
  // Zero and positive codes count as success. On a negative code the caller's variables keep their
  // old values instead of receiving the zeros of the locals.
  if (result >= 0) {
    if (lower) *lower = static_cast<int32_t>(l);
    if (upper) *upper = static_cast<int32_t>(u);
  }
  return result;
}
}  // namespace

// The lut pointer appears as a plain argument here, but the macro places the whole readWindow call
// behind _CheckLUT, so it is not used before the check has passed. The same holds for the default
// and the full window below.
StatusCode Channel::GetLUT(int32_t* lower, int32_t* upper){
    ORVA_PART_READ("GetLUT", _CheckLUT,
                   readWindow(&ILUT::GetLUT, lut, lower,
                              upper))} StatusCode Channel::SetDefaultLUT(bool invalidateImages){
    ORVA_PART_CHANGE("SetDefaultLUT", _CheckLUT, invalidateImages,
                     lut->SetDefaultLUT())} StatusCode Channel::GetDefaultLUT(int32_t* lower, int32_t* upper){
    ORVA_PART_READ("GetDefaultLUT", _CheckLUT,
                   readWindow(&ILUT::GetDefaultLUT, lut, lower,
                              upper))} StatusCode Channel::SetFullLUT(bool invalidateImages){
    ORVA_PART_CHANGE("SetFullLUT", _CheckLUT, invalidateImages,
                     lut->SetFullLUT())} StatusCode Channel::GetFullLUT(int32_t* lower, int32_t* upper){
    ORVA_PART_READ("GetFullLUT", _CheckLUT, readWindow(&ILUT::GetFullLUT, lut, lower, upper))}

StatusCode Channel::SetSensorAmpGain(uint8_t sensorChannel, int32_t gain, bool storeAsDefault,
                                     bool invalidateImages){
    ORVA_PART_CHANGE("SetSensorAmpGain", _CheckCameraSettings, invalidateImages,
                     cameraSettings->SetSensorAmpGain(sensorChannel, gain, storeAsDefault))}

// Written out instead of using ORVA_PART_READ because the part delivers a signed value and the
// caller wants an unsigned one. The local receives the answer and is copied over on success, if
// gain is not null. Like the other part reads it takes no channel lock.
StatusCode Channel::GetSensorAmpGain(uint8_t sensorChannel, uint32_t* gain) {
  int32_t value = 0;
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetSensorAmpGain", "%s",
                         serialNumber.c_str());
  if ((result = _CheckCameraSettings()) != STATUS_OK) return result;
  if ((result = cameraSettings->GetSensorAmpGain(sensorChannel, &value)) >= 0 && gain)
    *gain = static_cast<uint32_t>(value);
  return result;
}

// Names no sensor channel and calls the part's one-argument overload, so the choice of the channel
// is left to the camera settings. Conversion and null handling match the overload above.
StatusCode Channel::GetSensorAmpGain(uint32_t* gain) {
  int32_t value = 0;
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetSensorAmpGain", "%s",
                         serialNumber.c_str());
  if ((result = _CheckCameraSettings()) != STATUS_OK) return result;
  if ((result = cameraSettings->GetSensorAmpGain(&value)) >= 0 && gain) *gain = static_cast<uint32_t>(value);
  return result;
}

StatusCode Channel::SetSensorAmpOffset(uint8_t sensorChannel, int32_t offset, bool storeAsDefault,
                                       bool invalidateImages){
    ORVA_PART_CHANGE("SetSensorAmpOffset", _CheckCameraSettings, invalidateImages,
                     cameraSettings->SetSensorAmpOffset(sensorChannel, offset, storeAsDefault))} StatusCode
    Channel::GetSensorAmpOffset(uint8_t sensorChannel, int32_t* offset){
        ORVA_PART_READ("GetSensorAmpOffset", _CheckCameraSettings,
                       cameraSettings->GetSensorAmpOffset(sensorChannel, offset))}

StatusCode Channel::GetSensorChannelCount(uint8_t* count) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetSensorChannelCount", "%s",
                         serialNumber.c_str());
  if ((result = _CheckCameraSettings()) != STATUS_OK) return result;
  // The count comes back by value and carries no status of its own, so result still holds the
  // answer of the check. A null count is accepted and simply gets nothing.
  if (count) *count = cameraSettings->GetSensorChannelCount();
  return result;
}

StatusCode Channel::GetVersionOfCameraFPGA(std::string* version){
    ORVA_PART_READ("GetVersionOfCameraFPGA", _CheckCameraSettings,
                   cameraSettings->GetVersionOfCameraFPGA(version))}

StatusCode Channel::SetIllumination(int32_t value, bool storeAsDefault, bool invalidateImages){
    ORVA_PART_CHANGE("SetIllumination", _CheckIllumination, invalidateImages,
                     illumination->Set(value,
                                       storeAsDefault))} StatusCode Channel::GetIllumination(int32_t* value){
    ORVA_PART_READ("GetIllumination", _CheckIllumination,
                   illumination->Get(value))} StatusCode Channel::EnableIllumination(bool enable,
                                                                                     bool invalidateImages) {
  ORVA_PART_CHANGE("EnableIllumination", _CheckIllumination, invalidateImages, illumination->Enable(enable))
}
// Folds failures into false: a caller cannot tell an illumination that is switched off from one
// that failed its check. The && also keeps illumination from being used when the check did not
// pass.
bool Channel::IsIlluminationEnabled() {
  return _CheckIllumination() == STATUS_OK && illumination->IsEnabled();
}

StatusCode Channel::GetHeaterTemperatures(int32_t* t1, int32_t* t2, int32_t* t3){
    ORVA_PART_READ("GetHeaterTemperatures", _CheckHeater,
                   heater->GetTemperatures(t1, t2, t3))} StatusCode Channel::GetHeaterState(int32_t* state,
                                                                                            bool* enabled){
    ORVA_PART_READ("GetHeaterState", _CheckHeater, heater->GetState(state, enabled))}
#undef ORVA_PART_CHANGE
#undef ORVA_PART_READ

// Talks to the device directly instead of going through the illumination part. That is why it
// tests initialization and activity itself, in this order, and why an illumination part is not
// required here.
StatusCode Channel::EnableIlluminationControl(bool enable) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableIlluminationControl", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  uint8_t flag = 0;
  // The flag goes to StatusFromCommFlag by address on purpose. C++ does not fix the order in which
  // arguments are evaluated, so a flag passed by value could be read before ExecuteCmd has filled
  // it. The command asks for no answer, hence the null answer pointer.
  return result = StatusFromCommFlag(
             comm->ExecuteCmd(enable ? "aic 1" : "aic 0", &flag, device_io::ANSWER_NONE, nullptr), &flag);
}

// Sends the command of EnableIlluminationControl without an argument, which makes it a query with
// a decimal answer.
StatusCode Channel::IsIlluminationControlEnabled(bool* enabled) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::IsIlluminationControlEnabled", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  uint8_t flag = 0;
  int32_t value = 0;
  result = StatusFromCommFlag(comm->ExecuteCmd("aic", &flag, device_io::ANSWER_DEC16, &value), &flag);
  // Any non-zero answer counts as enabled. The caller's variable is written on exactly STATUS_OK,
  // a stricter test than the >= 0 used by the part getters above.
  if (result == STATUS_OK && enabled) *enabled = value != 0;
  return result;
}

// Moves the lower bound of the LUT window and puts the upper bound back to its default, so an
// upper bound set earlier through SetLUT is lost.
StatusCode Channel::SetContrast(int32_t contrast) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetContrast", "%s",
                         serialNumber.c_str());
  // The range is tested before the channel state, so a bad value gives ERR_INVALID_PARAM_VALUE
  // even on a channel that is not initialized or not active.
  if (contrast < 0 || contrast > kContrastSteps) return result = ERR_INVALID_PARAM_VALUE;
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (!lut) return result = ERR_CHANNEL_NO_LUT;
  // Scales in floating point and then cuts off the fraction. With a largest lower bound of 1000,
  // contrast 5 gives 1000 * 5 / 48 = 104.17 and so 104; contrast 0 gives 0 and contrast 48 the
  // full 1000.
  const auto lower =
      static_cast<uint32_t>(static_cast<double>(lut->GetMaxLower()) * contrast / kContrastSteps);
  result = lut->SetLUT(lower, static_cast<uint32_t>(lut->GetDefaultUpper()));
  // Takes one image from the worker and ignores it, so that the next one a caller fetches is
  // newer. The outcome of this fetch is not reported; the method answers with the status of
  // SetLUT.
  if (IsCapturing()) {
    // The frame in flight was taken with the old window.
    Img8Bit* stale = nullptr;
    acquisitionWorker.GetNextImage(&stale, false);
  }
  return result;
}

StatusCode Channel::GetContrast(int32_t* contrast) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetContrast", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (!lut) return result = ERR_CHANNEL_NO_LUT;
  uint32_t lower = 0, upper = 0;
  if ((result = lut->GetLUT(&lower, &upper)) < 0) return result;
  const int32_t maxLower = lut->GetMaxLower();
  // Inverts the scaling of SetContrast, with 0.5 added to round to the nearest step. For the lower
  // bound 104 of 1000 it computes 4.99 + 0.5 = 5.49 and so returns 5, making up for the fraction
  // cut off there. A largest lower bound of 0 would mean dividing by zero, so contrast is reported
  // as 0 then.
  if (contrast) *contrast = maxLower > 0 ? static_cast<int32_t>(lower * 48.0 / maxLower + 0.5) : 0;
  return result;
}

// Without a capture the optimization runs right here on the calling thread. During a capture the
// work is handed to the capture worker through contrastRequested, and the answer comes back in
// contrastResult. The channel lock stays held for the whole wait, so another thread's locked
// operation may meanwhile end in ERR_CHANNEL_BUSY.
StatusCode Channel::OptimizeContrast() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::OptimizeContrast", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (!IsCapturing()) return result = _OptimizeContrast();
  // The capture worker serves the request between two frames.
  contrastRequested = true;
  // Set in advance as the answer for the case that the loop runs out without the request being
  // served.
  result = ERR_CAPTURE_TIMEOUT;
  for (int poll = 0; poll < kContrastPolls; ++poll) {
    vlThread::Sleep(kContrastPollMs);
    // A cleared flag means the answer is ready. It is read at once, so the worker has to store
    // contrastResult before it clears the flag.
    if (!contrastRequested) {
      result = contrastResult;
      break;
    }
  }
  // Withdraws a request that timed out, so the worker does not start on it later when nobody waits
  // for the answer. After a served request the flag is already false.
  contrastRequested = false;
  return result;
}

StatusCode Channel::SetImageQualityTestParams(const ImageQualityTestParams* params) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetImageQualityTestParams", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  // Support is tested before the pointer, so a null params on a channel without these parameters
  // reports ERR_NO_HARDWARE_SUPPORT and not ERR_INVALID_PARAM_VALUE.
  if (!iqeParams) return result = ERR_NO_HARDWARE_SUPPORT;
  if (!params) return result = ERR_INVALID_PARAM_VALUE;
  return result = iqeParams->Set(*params);
}

// Needs an initialized channel but, unlike the setter, neither an active one nor a stopped
// capture. The lock keeps it from reading while SetImageQualityTestParams writes.
StatusCode Channel::GetImageQualityTestParams(ImageQualityTestParams* params) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetImageQualityTestParams", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (!iqeParams) return result = ERR_NO_HARDWARE_SUPPORT;
  if (!params) return result = ERR_INVALID_PARAM_VALUE;
  return result = iqeParams->Get(*params);
}

StatusCode Channel::SetMemoryBlock(int32_t blockType, IReadableArchive& in) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetMemoryBlock", "%s",
                         serialNumber.c_str());
  // The first argument tells whether a running capture is acceptable. Writing a block refuses it,
  // while the two reading methods below pass true.
  if ((result = _CheckState(false, true)) != STATUS_OK) return result;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = channelMemories->SetMemoryBlock(blockType, in);
}

StatusCode Channel::GetMemoryBlock(int32_t blockType, IWritableArchive& out) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetMemoryBlock", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(true, true)) != STATUS_OK) return result;
  // Unlike the part reads, the memory reads do take the channel lock, so a block is not read while
  // SetMemoryBlock replaces it.
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = channelMemories->GetMemoryBlock(blockType, out);
}

StatusCode Channel::GetMemoryBlockTypes(std::vector<int32_t>& out) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetMemoryBlockTypes", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(true, true)) != STATUS_OK) return result;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = channelMemories->GetMemoryBlockTypes(out);
}

}  // namespace ORVA
