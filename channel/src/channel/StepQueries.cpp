// The step, size, resolution and coordinate queries of the current mode, the status text and the
// test image.
#include <cstdio>
#include <optional>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {
namespace {
constexpr double kMillimetersPerInch = 25.4;
}

StatusCode Channel::GetImgProcStepTypeNames(std::vector<int32_t>& types) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetImgProcStepTypeNames", "%s",
                         serialNumber.c_str());
  // Cleared before the state check, so a caller that gets an error holds an empty list and not the
  // types of an earlier call.
  types.clear();
  if ((result = _CheckState(true, true)) != STATUS_OK) return result;
  ImgProcStepList* list = _CurrentStepList();
  // A mode without a step list is no error here: the answer is STATUS_OK with no types. The
  // methods that change steps report ERR_IMG_PROCESSING in that case.
  return result = list ? list->GetStepTypes(types) : STATUS_OK;
}

StatusCode Channel::EnableImgProcStep(int32_t type, bool enable) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableImgProcStep", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(false, false)) != STATUS_OK) return result;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = DoEnableImgProcStep(type, enable);
}

StatusCode Channel::EnableImgProcSteps(const std::vector<int32_t>& types, bool enable) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableImgProcSteps", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(false, false)) != STATUS_OK) return result;
  // Tested ahead of the lock, so a mode without steps is refused at once instead of after waiting
  // for a busy channel.
  if (!_CurrentStepList()) return result = ERR_IMG_PROCESSING;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = DoEnableImgProcSteps(types, enable);
}

// Switches all steps of the current mode by collecting their types and passing them to
// DoEnableImgProcSteps, the same route as the form with an explicit list.
StatusCode Channel::EnableImgProcSteps(bool enable) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableImgProcSteps", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(false, false)) != STATUS_OK) return result;
  ImgProcStepList* list = _CurrentStepList();
  if (!list) return result = ERR_IMG_PROCESSING;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  std::vector<int32_t> types;
  list->GetStepTypes(types);
  return result = DoEnableImgProcSteps(types, enable);
}

// This and the next two queries make no state check, take no lock and leave no trace. False
// therefore also covers a mode that has no step list.
bool Channel::IsImgProcStepEnabled(int32_t type) {
  ImgProcStepList* list = _CurrentStepList();
  return list && list->IsStepEnabled(type);
}

bool Channel::IsImgProcStepPostProcessing(int32_t type) {
  ImgProcStepList* list = _CurrentStepList();
  return list && list->IsStepPostProcessing(type);
}

bool Channel::IsImgProcStepAvailable(int32_t type) {
  ImgProcStepList* list = _CurrentStepList();
  return list && list->IsStepAvailable(type);
}

// Common body of the step parameter operations. ALLOW_CAPTURE lets the call through during a
// capture, and LOCKED decides whether it takes the channel lock. The optional makes the lock
// conditional and still holds it until the method returns; testing LOCKED first avoids reading an
// empty optional. The list is fetched after locking, so a call that had to wait works on the list
// that is current by then.
#define ORVA_STEP_OPERATION(NAME, ALLOW_CAPTURE, LOCKED, CALL)                                             \
  int result = 0;                                                                                          \
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::" NAME, "%s", serialNumber.c_str()); \
  if ((result = _CheckState(ALLOW_CAPTURE, false)) != STATUS_OK) return result;                            \
  std::optional<vlThread::MutexLocker> locker;                                                             \
  if (LOCKED) locker.emplace(channelLock, kLockTimeoutMs);                                                 \
  if (LOCKED && !locker->IsLocked()) return result = ERR_CHANNEL_BUSY;                                     \
  ImgProcStepList* list = _CurrentStepList();                                                              \
  if (!list) return result = ERR_IMG_PROCESSING;                                                           \
  return result = list->CALL;

StatusCode Channel::SetImgProcStepParameters(int32_t type, IReadableArchive& parameters, bool dryRun){
    // Passing dryRun as ALLOW_CAPTURE means that a trial run is accepted during a capture, while a
    // real change of the parameters is refused.
    ORVA_STEP_OPERATION("SetImgProcStepParameters", dryRun, true,
                        SetParameters(type, parameters, dryRun))} StatusCode
    Channel::GetImgProcStepParameters(int32_t type, IWritableArchive& parameters){
        // The getters pass true and false: they work during a capture and do not wait for the
        // channel lock.
        ORVA_STEP_OPERATION("GetImgProcStepParameters", true, false,
                            GetParameters(type, parameters))} StatusCode
    Channel::GetImgProcStepDefaultParameters(int32_t type, IWritableArchive& parameters){
        ORVA_STEP_OPERATION("GetImgProcStepDefaultParameters", true, false,
                            GetDefaultParameters(type, parameters))} StatusCode
    Channel::VerifyImgProcStepParameters(int32_t type, IReadableArchive& parameters,
                                         IWritableArchive& details){
        // Allowed during a capture like a read, yet locked like a change, so the parameters are
        // not verified while a locked operation is changing the steps.
        ORVA_STEP_OPERATION("VerifyImgProcStepParameters", true, true,
                            VerifyParameters(type, parameters, details))} StatusCode
    Channel::SetImgProcStepParameter(int32_t type, int32_t parameterId, const std::string& value){
        // Has no dry run, so unlike SetImgProcStepParameters it is refused whenever a capture is
        // running.
        ORVA_STEP_OPERATION("SetImgProcStepParameter", false, true,
                            SetParameter(type, parameterId, value))} StatusCode
    Channel::GetImgProcStepParameter(int32_t type, int32_t parameterId, std::string& value){
        ORVA_STEP_OPERATION("GetImgProcStepParameter", true, false,
                            GetParameter(type, parameterId,
                                         value))} StatusCode Channel::GetEndUserImageSize(SIZE* size) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetEndUserImageSize", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(true, false)) != STATUS_OK) return result;
  ImgProcStepList* list = _CurrentStepList();
  if (!list) return result = ERR_IMG_PROCESSING;
  // The log line reads through size after a successful query, so callers have to pass a valid
  // pointer. The casts to long match the %ld format whatever integer type SIZE uses.
  if ((result = list->GetEndUserImageSize(size)) >= 0 && logger)
    logger->Print(TRACE_INFO, "Size (pixels): W= %ld, H= %ld", long(size->cx), long(size->cy));
  return result;
}
StatusCode Channel::GetResultImageSize(SIZE* size) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::GetResultImageSize", "%s",
                         serialNumber.c_str());
  if ((result = _CheckState(true, false)) != STATUS_OK) return result;
  ImgProcStepList* list = _CurrentStepList();
  // No list means no size to report, so this is an error. The coordinate transforms below instead
  // treat a missing list as "nothing to transform".
  if (!list) return result = ERR_IMG_PROCESSING;
  if ((result = list->GetResultImageSize(size)) >= 0 && logger)
    logger->Print(TRACE_INFO, "Size (pixels): W= %ld, H= %ld", long(size->cx), long(size->cy));
  return result;
}
#undef ORVA_STEP_OPERATION

namespace {
// Pixels to millimetres at the mode's target resolution; -660 (out untouched) when a resolution
// is 0.
StatusCode toMillimeters(const double pixels[2], double resolutionX, double resolutionY, double out[2]) {
  // Resolutions are in pixels per inch. At 500 that makes 500 / 25.4 = 19.685 pixels per
  // millimetre, and 1000 pixels become 50.8 mm.
  const double perMmX = resolutionX / kMillimetersPerInch;
  const double perMmY = resolutionY / kMillimetersPerInch;
  // Both axes are tested before either output is written, so out is never left half filled.
  // Comparing with exactly 0.0 is enough, because a resolution of 0 divided by 25.4 gives exactly
  // 0.
  if (perMmX == 0.0 || perMmY == 0.0) return ERR_IMG_PROCESSING;
  out[0] = pixels[0] / perMmX;
  out[1] = pixels[1] / perMmY;
  return STATUS_OK;
}

// Converts the integer size for the overload above and logs the outcome. The logger is a parameter
// because a free function cannot reach the channel's own.
StatusCode toMillimeters(const SIZE& size, double resolutionX, double resolutionY, double out[2],
                         TraceChannel* logger) {
  const double pixels[2] = {static_cast<double>(size.cx), static_cast<double>(size.cy)};
  const StatusCode result = toMillimeters(pixels, resolutionX, resolutionY, out);
  if (result == STATUS_OK && logger)
    logger->Print(TRACE_INFO, "Size (mm): W= %5.2f, H= %5.2f", out[0], out[1]);
  return result;
}
}  // namespace

StatusCode Channel::GetEndUserImageSizeMillimeter(double size[2]) {
  SIZE pixels{0, 0};
  StatusCode result = GetEndUserImageSize(&pixels);
  if (result < 0) return result;
  // Returns the status of the conversion, so a positive code from the pixel query ends here as
  // STATUS_OK. GetResultImageSizeMillimeter differs in this.
  return toMillimeters(pixels, GetTargetResolutionX(), GetTargetResolutionY(), size, logger);
}

StatusCode Channel::GetResultImageSizeMillimeter(double size[2]) {
  SIZE pixels{0, 0};
  StatusCode result = GetResultImageSize(&pixels);
  if (result < 0) return result;
  const StatusCode converted =
      toMillimeters(pixels, GetTargetResolutionX(), GetTargetResolutionY(), size, logger);
  // A failed conversion wins; otherwise the status of the pixel query is returned, which keeps a
  // positive code. If the query gave 1 and the conversion succeeded, the caller sees 1.
  return converted < 0 ? converted : result;
}

// The four resolution getters ask the acquisition worker for its current settings on each call and
// keep nothing, so they follow a change of mode. They make no state check and take no lock.
double Channel::GetTargetResolutionX() {
  return acquisitionWorker.GetCurrentSettings().GetTargetResolutionX();
}
double Channel::GetTargetResolutionY() {
  return acquisitionWorker.GetCurrentSettings().GetTargetResolutionY();
}
double Channel::GetRawResolutionX() {
  return acquisitionWorker.GetCurrentSettings().GetRawResolutionX();
}
double Channel::GetRawResolutionY() {
  return acquisitionWorker.GetCurrentSettings().GetRawResolutionY();
}

// Defines a Channel method that forwards to the method of the same name in the current step list.
// Without a list the point is copied unchanged, as no step moves any pixels. Both arrays hold X
// first and Y second.
#define ORVA_COORD_TRANSFORM(NAME)                                                                          \
  StatusCode Channel::NAME(const double in[2], double out[2]) {                                             \
    int result = 0;                                                                                         \
    FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::" #NAME, "%s",                      \
                           serialNumber.c_str());                                                           \
    if ((result = _CheckState(true, false)) != STATUS_OK) return result;                                    \
    ImgProcStepList* list = _CurrentStepList();                                                             \
    if (list) {                                                                                             \
      result = list->NAME(in, out);                                                                         \
    } else {                                                                                                \
      out[0] = in[0];                                                                                       \
      out[1] = in[1];                                                                                       \
    }                                                                                                       \
    if (result >= 0 && logger)                                                                              \
      logger->Print(TRACE_INFO, "Point( %5.2f px, %5.2f px ) is at location X= %5.2f, Y= %5.2f\r\n", in[0], \
                    in[1], out[0], out[1]);                                                                 \
    return result;                                                                                          \
  }
// Each name has to exist in ImgProcStepList as well, because the macro uses it for the Channel
// method, the forwarded call and the trace text.
ORVA_COORD_TRANSFORM(TransformCoordObjPixelToImgPixel)
ORVA_COORD_TRANSFORM(TransformCoordImgPixelToObjPixel)
ORVA_COORD_TRANSFORM(TransformCoordSensorPixelToImgPixel)
ORVA_COORD_TRANSFORM(TransformCoordImgPixelToSensorPixel)
#undef ORVA_COORD_TRANSFORM

#define ORVA_PIXEL_TRANSFORM(NAME)                                                     \
  StatusCode Channel::NAME(const std::vector<POINT>& in, std::vector<POINT>& out) {    \
    int result = 0;                                                                    \
    FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::" #NAME, "%s", \
                           serialNumber.c_str());                                      \
    if ((result = _CheckState(true, false)) != STATUS_OK) return result;               \
    ImgProcStepList* list = _CurrentStepList();                                        \
    if (!list) {                                                                       \
      out = in;                                                                        \
      return result;                                                                   \
    }                                                                                  \
    return result = list->NAME(in, out);                                               \
  }
ORVA_PIXEL_TRANSFORM(TransformPixelObjToImg)
ORVA_PIXEL_TRANSFORM(TransformPixelImgToObj)
ORVA_PIXEL_TRANSFORM(TransformPixelSensorToImg)
ORVA_PIXEL_TRANSFORM(TransformPixelImgToSensor)
#undef ORVA_PIXEL_TRANSFORM

StatusCode Channel::TransformCoordObjMillimeterToImgPixel(const double in[2], double out[2]) {
  // Millimetres times pixels per inch over 25.4 gives object pixels: 50.8 mm at 500 becomes 1000.
  // The division is by a constant, so a resolution of 0 needs no check here and yields pixel 0.
  const double pixels[2] = {in[0] * GetTargetResolutionX() / kMillimetersPerInch,
                            in[1] * GetTargetResolutionY() / kMillimetersPerInch};
  // Logs the point in object pixels, before the step list has transformed it. The line therefore
  // appears even if the transform is then refused.
  if (logger)
    logger->Print(TRACE_INFO, "Point( %5.2f mm, %5.2f mm ) is at location X= %5.2f, Y= %5.2f\r\n", in[0],
                  in[1], pixels[0], pixels[1]);
  return TransformCoordObjPixelToImgPixel(pixels, out);
}

StatusCode Channel::TransformCoordImgPixelToObjMillimeter(const double in[2], double out[2]) {
  // Holds the object pixels between the two stages, first the steps and then the scaling to
  // millimetres. If either stage fails, out keeps its old content.
  double object[2] = {0.0, 0.0};
  StatusCode result = TransformCoordImgPixelToObjPixel(in, object);
  if (result < 0) return result;
  const StatusCode converted = toMillimeters(object, GetTargetResolutionX(), GetTargetResolutionY(), out);
  if (converted < 0) return converted;
  if (logger)
    logger->Print(TRACE_INFO, "Point( %5.2f, %5.2f ) is at location X= %5.2f mm, Y= %5.2f mm\r\n", in[0],
                  in[1], out[0], out[1]);
  return result;
}

// Builds the text from two device commands, one for a number and one for the mode's name. The
// caller's text is assigned after both have succeeded, so a failure leaves it as it was.
StatusCode Channel::GetStatusText(std::string& text) {
  uint8_t flag = 0;
  int32_t camera = 0;
  StatusCode result =
      StatusFromCommFlag(comm->ExecuteCmd("cam", &flag, device_io::ANSWER_HEX16, &camera), &flag);
  if (result != STATUS_OK) return result;
  char mode[257] = {};
  // Reset so that the status of the second command cannot pick up a flag left by the first.
  flag = 0;
  result = StatusFromCommFlag(comm->ExecuteCmd("ist ff", &flag, device_io::ANSWER_TEXT, mode), &flag);
  if (result != STATUS_OK) return result;
  char value[16];
  // Pads to at least two hex digits without cutting longer values: 5 becomes 05 and 0x1a2 stays
  // 1a2. A 32-bit value needs at most eight digits, which fits the buffer.
  std::snprintf(value, sizeof value, "%02x", static_cast<unsigned>(camera));
  text = std::string("Mode: '") + mode + "' (0x" + value + ")\n";
  return STATUS_OK;
}

StatusCode Channel::EnableTestImage(bool enable) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableTestImage", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  const int32_t value = enable ? 4 : 0;
  // Asking for the mode already set returns at once, without running the correction setup again.
  if (value == testImageMode) return result = STATUS_OK;
  // Stored before the call below, which takes the new mode from this member.
  testImageMode = value;
  // The test image is switched through the background correction setup. The current
  // backCorrEnabled is passed for both leading arguments, so the request carries the existing
  // correction setting and not a new one.
  return result =
             DoEnableBackgroundCorrection(backCorrEnabled, backCorrEnabled, false, testImageMode, true, 1.0);
}

}  // namespace ORVA
