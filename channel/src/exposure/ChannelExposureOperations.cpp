// The channel's exposure operations: background correction, contrast, the clean-surface check,
// scanner calibration with its rectangles, shift offsets and date, and the illumination window.
// Each makes the channel's checks and takes its lock, then runs the operation on the channel.
#include <cstdlib>

#include "channel/BackgroundCorrection.h"
#include "channel/CalibrationRects.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/CleanSurfaceCheck.h"
#include "channel/ContrastOptimization.h"
#include "channel/ImgProcStepList.h"
#include "channel/MicroScanSettings.h"
#include "channel/ScannerCalibration.h"
#include "device_io/Device.h"
#include "exposure/ChannelExposure.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "parts/FirmwareCommand.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// The illumination window sits this many rows inside the image's top.
constexpr int32_t kIlluWindowRow = 12;

// The list has gaps: 10 and 13 lie between accepted types but have no window, so it cannot be
// turned into a range test.
bool hasIlluWindow(int32_t channelType) {
  switch (channelType) {
    case 8:
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Channel::IsBackgroundCorrectionValid() {
  // The answer may switch the correction's flag off: not in the middle of a switch under the lock.
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  // A lock that times out also answers false, so false does not prove that the correction is
  // invalid.
  if (!locker.IsLocked()) return false;
  ChannelExposure host(*this);
  // The ORVA:: prefix is needed: inside the class the plain name finds the member, which takes no
  // host. The same holds for the other calls below whose free function shares the member's name.
  return ORVA::IsBackgroundCorrectionValid(host);
}

StatusCode Channel::EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                               double dirtThreshold) {
  // The trace is given the address of result, so each exit assigns the code to result before
  // returning it.
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::EnableBackgroundCorrection",
                         "%s, %d, %d, %d, %.4f", serialNumber.c_str(), enable, newImage, prepare,
                         dirtThreshold);
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  // This entry point passes on the channel's current test image mode and always asks for the
  // capture mode to be restored; internal callers of DoEnableBackgroundCorrection choose both
  // themselves.
  return result = DoEnableBackgroundCorrection(enable, newImage, prepare, testImageMode, true, dirtThreshold);
}

// Makes no state checks and takes no lock; EnableBackgroundCorrection does both before it calls
// this.
StatusCode Channel::DoEnableBackgroundCorrection(bool enable, bool newImage, bool prepare, int32_t testImage,
                                                 bool restoreMode, double dirtThreshold) {
  ChannelExposure host(*this);
  BackgroundCorrectionRequest r;
  r.enable = enable;
  r.newImage = newImage;
  r.prepare = prepare;
  r.testImageMode = testImage;
  r.restoreMode = restoreMode;
  r.dirtThreshold = dirtThreshold;
  return ORVA::DoEnableBackgroundCorrection(host, r);
}

// A running capture is no obstacle here: the operation itself drops a frame after the change when
// the channel is capturing.
StatusCode Channel::SetDefaultContrast() {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetDefaultContrast", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  ChannelExposure host(*this);
  return result = ORVA::SetDefaultContrast(host);
}

// Bare entry without state checks or lock, so the caller has to bring the channel into a fit state
// first.
StatusCode Channel::_OptimizeContrast() {
  ChannelExposure host(*this);
  return ORVA::OptimizeContrast(host);
}

StatusCode Channel::CheckCleanSurface(double threshold) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::CheckCleanSurface", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  ChannelExposure host(*this);
  // The first true switches the correction steps off when no capture runs, the second restores the
  // mode afterwards. Capturing is not refused above because the operation handles both cases.
  return result = DoCheckCleanSurface(host, true, true, threshold);
}

// Maps a row near the image's top back to the sensor and sends the resulting position to the
// device. It works in a temporary capture mode with both state bits raised, and undoes both on
// every path that got past the first check.
StatusCode Channel::_AdjustIlluMeasurentWindow() {
  int result = 0;
  FunctionTraceX<int> ft(logger, 16, &result, "Channel::_AdjustIlluMeasurentWindow", "%s",
                         serialNumber.c_str());
  const uint16_t bits = STATE_INITIALIZED | STATE_ACTIVE;
  // Runs only while both bits are clear. That is why clearing both at the end brings back exactly
  // the state found here; a channel with either bit set returns 0 and is left alone.
  if (!hasIlluWindow(channelType) || (channelState.load() & bits) != 0) return result;
  channelState |= bits;
  // The loop runs once and exists for its breaks: each failure jumps to the common clean-up below.
  // A return from inside would leave the state bits raised and the temporary mode in place.
  do {
    if ((result = DoSetCaptureMode(TENPRINT_0500, false, 0)) < 0) {
      if (logger) logger->Error("Failed to set capture mode");
      break;
    }
    SIZE size{0, 0};
    if ((result = GetResultImageSize(&size)) < 0) {
      if (logger) logger->Error("Failed to set get raw image size");
      break;
    }
    ImgProcStepList* list = _CurrentStepList();
    // Without a list the right-hand side is not evaluated and result still holds the success of
    // the step before, so the error code is filled in by hand below.
    if (!list || (result = list->EnableAllSteps(true)) < 0) {
      if (logger) logger->Error("Failed to enable processing steps");
      if (!list) result = ERR_IMG_PROCESSING;
      break;
    }
    int32_t row = kIlluWindowRow;
    std::string delta;
    // The configured delta is decimal text added to the base row: "5" gives 17. Text that is no
    // number parses as 0 and keeps 12, as does a failed read.
    if (list->GetParameter(IMGPROCSTEP_FILL_AREA, FILLAREA_CONFIG_DELTA, delta) == STATUS_OK)
      row = kIlluWindowRow + static_cast<int32_t>(std::strtol(delta.c_str(), nullptr, 10));
    // A negative delta cannot move the window nearer to the top: "-3" would give 9 and is raised
    // back to 12.
    if (row < kIlluWindowRow) row = kIlluWindowRow;
    const double image[2] = {0.0, static_cast<double>(row)};
    double sensor[2] = {0.0, 0.0};
    if ((result = list->TransformCoordImgPixelToSensorPixel(image, sensor)) < 0) {
      if (logger) logger->Error("Failed to transform coordinates");
      break;
    }
    // The position counts from the far end of the image, with half a pixel added to the sensor row
    // before the fraction is cut off. With a height of 1000 and a sensor row of 17.0 this is 1000
    // - 17.5 = 982.5, so 982, sent in hexadecimal as 3d6.
    const long position = static_cast<long>(size.cy - (sensor[1] + 0.5));
    result = StatusFromComm(
        comm->ExecuteCmd(part_command::Format("ily0 %lx", static_cast<unsigned long>(position)).c_str(),
                         nullptr, device_io::ANSWER_NONE, nullptr));
    if (result < 0 && logger) logger->Error("Failed to set illumination window position");
  } while (false);
  // The mode is reset while the state bits are still raised, and only then are they cleared. What
  // the reset returns is not looked at, so result keeps the outcome of the steps above.
  _ResetCaptureMode(false);
  // The cast is there because ~ promotes the 16-bit value to int.
  channelState &= static_cast<uint16_t>(~bits);
  return result;
}

StatusCode Channel::SetCalibrationRects(const std::vector<CalibrationRect>& rects) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetCalibrationRects", "%s",
                         serialNumber.c_str());
  // Rectangles exist only on a channel that has the part for them. Neither initialization nor
  // activity is asked for, so they can be set before the channel is in use.
  if (!calibrationRects) return result = ERR_CHANNEL_NOT_SCANNING;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  return result = calibrationRects->Set(rects);
}

namespace {

// Passes a missing mode on as null, so callers need one check for both a mode that was not found
// and a mode without micro-scan settings.
MicroScanSettings* calibrationMicroScan(CaptureModeSettings* mode) {
  return mode ? mode->GetMicroScanSettings() : nullptr;
}

}  // namespace

StatusCode Channel::SetScanShiftOffsets(const int32_t offsets[2]) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::SetScanShiftOffsets", "%s",
                         serialNumber.c_str());
  // Any initialization failure is reported as this one code; the other operations hand on the
  // specific code they got.
  if (_GetInitializationState() != STATUS_OK) return result = ERR_CHANNEL_NOT_INITIALIZED;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  MicroScanSettings* micro = calibrationMicroScan(_FindCaptureModeSettings(scanModeId));
  // Writing also demands a filled start table, whereas the reads below are content with the
  // settings alone.
  if (!micro || micro->GetStartTable().empty()) return result = ERR_CHANNEL_NOT_SCANNING;
  return result = micro->WriteShiftOffsets(comm, offsets);
}

StatusCode Channel::GetScanShiftOffsets(int32_t out[2]) {
  MicroScanSettings* micro = calibrationMicroScan(_FindCaptureModeSettings(scanModeId));
  if (!micro) return ERR_CHANNEL_NOT_SCANNING;
  // The read raises the access level and drops it to 0 at its end: never inside another sequence.
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return ERR_CHANNEL_BUSY;
  return micro->ReadShiftOffsets(comm, out);
}

// Takes no lock, since the defaults come from the settings and the device is not asked. out is
// left untouched when there are no settings.
StatusCode Channel::GetDefaultScanShiftOffsets(int32_t out[2]) {
  MicroScanSettings* micro = calibrationMicroScan(_FindCaptureModeSettings(scanModeId));
  if (!micro) return ERR_CHANNEL_NOT_SCANNING;
  out[0] = micro->GetDefaultShiftOffsets()[0];
  out[1] = micro->GetDefaultShiftOffsets()[1];
  return STATUS_OK;
}

StatusCode Channel::GetScannerAdjustmentDate(std::tm* date) {
  MicroScanSettings* micro = calibrationMicroScan(_FindCaptureModeSettings(scanModeId));
  if (!micro) return ERR_CHANNEL_NOT_SCANNING;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return ERR_CHANNEL_BUSY;
  StatusCode code = micro->GetAdjustmentDate(comm, date);
  // The tm fields need shifting for display: years count from 1900 and months from 0, so tm_year
  // 100 with tm_mon 0 prints as 2000-01.
  if (code == STATUS_OK && logger)
    logger->Print(32, "Scanner adjustment date: %04d-%02d-%02d %02d h", date->tm_year + 1900,
                  date->tm_mon + 1, date->tm_mday, date->tm_hour);
  return code;
}

StatusCode Channel::CalibrateScanner(bool check, bool strict, bool adjust, double* maxDeltaX,
                                     double* maxDeltaY) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::CalibrateScanner", "%s",
                         serialNumber.c_str());
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  // Asked under the lock, after the wait for it, so the answer is not one from before another
  // operation finished.
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  ChannelExposure host(*this);
  CalibrationRequest r;
  r.check = check;
  r.strict = strict;
  r.adjust = adjust;
  // Not left to the caller: a calibration started here always asks for the previous capture mode
  // back.
  r.restoreMode = true;
  return result = CheckAdjustScanner(host, r, maxDeltaX, maxDeltaY);
}

}  // namespace ORVA
