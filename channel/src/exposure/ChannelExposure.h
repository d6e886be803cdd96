#pragma once
// The channel as its exposure operations see it: every service answered by the channel's own
// members (parts, fields, mode switch and guard, acquisition worker, step list).
#include "channel/Channel.h"
#include "channel/ExposureHost.h"
#include "exposure/WholeRingFrame.h"

namespace ORVA {

class ChannelExposure : public ExposureHost {
 public:
  explicit ChannelExposure(Channel& channel);

  TraceChannel* Logger() override { return c_.logger; }
  device_io::Device* Comm() override { return c_.comm; }
  const std::string& SerialNumber() override { return c_.serialNumber; }
  ILUT* Lut() override { return c_.lut; }
  Shutter* ShutterPart() override { return c_.shutter; }
  Illumination* IlluminationPart() override { return c_.illumination; }
  bool AutoLutCapable() override { return c_.autoLutCapable; }
  StatusCode ChannelGetLUT(int32_t* lower, int32_t* upper) override { return c_.GetLUT(lower, upper); }
  StatusCode ChannelSetLUT(int32_t lower, int32_t upper, bool invalidate) override {
    return c_.SetLUT(lower, upper, invalidate);
  }
  StatusCode ChannelSetFullLUT(bool invalidate) override { return c_.SetFullLUT(invalidate); }
  StatusCode EnableIlluminationControl(bool enable) override { return c_.EnableIlluminationControl(enable); }
  BackCorrFields BackCorr() override;
  int32_t TestImageMode() override { return c_.testImageMode; }
  CalibrationRects* CalibrationRectsPart() override { return c_.calibrationRects; }
  int32_t ScanModeId() override { return c_.scanModeId; }
  bool IsCapturing() override { return c_.IsCapturing(); }
  std::shared_ptr<void> RememberMode(bool restore) override;
  StatusCode SetMode(int32_t mode) override { return c_.DoSetCaptureMode(mode, false, 0); }
  StatusCode DisableCorrectionSteps(bool excludeOptBrightness) override {
    return c_._DisableCorrectionSteps(excludeOptBrightness);
  }
  bool IsStepEnabled(int32_t type) override;
  StatusCode EnableStep(int32_t type, bool enable) override { return c_.DoEnableImgProcStep(type, enable); }
  const std::vector<CaptureModeSettings*>& Modes() override { return c_.captureModeSettings; }
  const CaptureModeSettings& Current() override { return c_.acquisitionWorker.GetCurrentSettings(); }
  AcquisitionWorker* Worker() override { return &c_.acquisitionWorker; }
  bool IsWorkerCapturing() override { return c_.acquisitionWorker.IsCapturing(); }
  StatusCode StartWorker() override { return c_.acquisitionWorker.Start(); }
  StatusCode StopWorker() override { return c_.acquisitionWorker.Stop(); }
  void InvalidateImages(bool acquireNow) override { c_.acquisitionWorker.InvalidateImages(acquireNow); }
  // A frame of the stream, copied out of the ring and judged whole after the copy.
  StatusCode NextFrame(Img8Bit** frame, bool sequential) override;
  StatusCode NextRingFrame(Img8Bit** frame, uint64_t* sequence) override {
    return c_.acquisitionWorker.GetNextImage(frame, true, sequence);
  }
  bool IsFrameIntact(uint64_t sequence) override { return c_.acquisitionWorker.IsFrameIntact(sequence); }
  // While the stream runs, its newest frame, taken as NextFrame takes it.
  StatusCode TakeSingleImage(Img8Bit** frame) override;
  StatusCode ScanSubImages() override;
  StatusCode ProcessFrame(const Img8Bit& frame, Img8Bit& out) override;

 private:
  Channel& c_;
  bool sequential_ = true;  // of the NextFrame call under way
  WholeRingFrame frames_;
};

}  // namespace ORVA
