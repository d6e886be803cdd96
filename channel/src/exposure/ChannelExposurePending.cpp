// Placeholder bodies of the exposure operations (contrast optimisation, background correction,
// clean-surface check, scanner calibration) until their own files here replace this one: the
// operations answer "not supported", switching the correction off succeeds.
#include "channel/Channel.h"

namespace ORVA {

bool Channel::IsBackgroundCorrectionValid() {
  return backCorrValid;
}

StatusCode Channel::EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                               double dirtThreshold) {
  return ERR_NOT_SUPPORTED;
}

StatusCode Channel::DoEnableBackgroundCorrection(bool enable, bool newImage, bool prepare, int32_t testImage,
                                                 bool restoreMode, double dirtThreshold) {
  if (enable) return ERR_NOT_SUPPORTED;
  backCorrEnabled = false;
  return STATUS_OK;
}

StatusCode Channel::SetDefaultContrast() {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::CheckCleanSurface(double threshold) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::_OptimizeContrast() {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::_AdjustIlluMeasurentWindow() {
  return STATUS_OK;
}
StatusCode Channel::SetCalibrationRects(const std::vector<CalibrationRect>& rects) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::SetScanShiftOffsets(const int32_t offsets[2]) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::GetScanShiftOffsets(int32_t out[2]) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::GetDefaultScanShiftOffsets(int32_t out[2]) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::GetScannerAdjustmentDate(std::tm* date) {
  return ERR_NOT_SUPPORTED;
}
StatusCode Channel::CalibrateScanner(bool check, bool strict, bool adjust, double* maxDeltaX,
                                     double* maxDeltaY) {
  return ERR_NOT_SUPPORTED;
}

}  // namespace ORVA
