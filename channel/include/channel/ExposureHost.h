#pragma once
// What the exposure and calibration operations use of their channel: trace, transport, parts,
// capture modes with their guard, the acquisition and the mode's image processing. The channel
// answers with its own members; tests answer with a small fake.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}
class Img8Bit;
class TraceChannel;

namespace ORVA {

class AcquisitionWorker;
class CalibrationRects;
class CaptureModeSettings;
class ILUT;
class Illumination;
class SharedChannelDataBackCorr;
class Shutter;

// The channel's background-correction fields the operations read and switch.
struct BackCorrFields {
  bool* valid = nullptr;
  bool* enabled = nullptr;
  int32_t channelSelectMask = 0;
  int32_t brightnessOptimization = 0;           // 1 shutter, 2 illumination, 3 illumination control
  SharedChannelDataBackCorr* shared = nullptr;  // null: the firmware corrects
};

class ExposureHost {
 public:
  virtual ~ExposureHost() = default;

  virtual TraceChannel* Logger() = 0;
  virtual device_io::Device* Comm() = 0;
  virtual const std::string& SerialNumber() = 0;

  // Parts; null where the model has none.
  virtual ILUT* Lut() = 0;
  virtual Shutter* ShutterPart() = 0;
  virtual Illumination* IlluminationPart() = 0;
  virtual bool AutoLutCapable() = 0;
  // The channel's public LUT operations (they take the channel lock again).
  virtual StatusCode ChannelGetLUT(int32_t* lower, int32_t* upper) = 0;
  virtual StatusCode ChannelSetLUT(int32_t lower, int32_t upper, bool invalidateImages) = 0;
  virtual StatusCode ChannelSetFullLUT(bool invalidateImages) = 0;
  virtual StatusCode EnableIlluminationControl(bool enable) = 0;

  virtual BackCorrFields BackCorr() = 0;
  virtual int32_t TestImageMode() = 0;
  virtual CalibrationRects* CalibrationRectsPart() = 0;
  virtual int32_t ScanModeId() = 0;

  // The channel captures (its capture worker runs).
  virtual bool IsCapturing() = 0;

  // Saves mode, result mode and enabled steps; the object restores them when it goes, if asked.
  virtual std::shared_ptr<void> RememberMode(bool restore) = 0;
  // The internal switch without clipping, processing off, result mode 0.
  virtual StatusCode SetMode(int32_t mode) = 0;
  virtual StatusCode DisableCorrectionSteps(bool excludeOptBrightness) = 0;
  virtual bool IsStepEnabled(int32_t type) = 0;
  virtual StatusCode EnableStep(int32_t type, bool enable) = 0;
  virtual const std::vector<CaptureModeSettings*>& Modes() = 0;
  // The acquisition worker's copy of the current mode.
  virtual const CaptureModeSettings& Current() = 0;

  // Acquisition; Worker() may be null where no real worker is behind it.
  virtual AcquisitionWorker* Worker() = 0;
  virtual bool IsWorkerCapturing() = 0;
  virtual StatusCode StartWorker() = 0;
  virtual StatusCode StopWorker() = 0;
  virtual void InvalidateImages(bool acquireNow) = 0;
  virtual StatusCode NextFrame(Img8Bit** frame, bool sequential) = 0;
  // The next frame in sequence with its number; a frame that wraps a ring buffer is whole only
  // while IsFrameIntact says so (number 0: not a ring frame, always whole).
  virtual StatusCode NextRingFrame(Img8Bit** frame, uint64_t* sequence) = 0;
  virtual bool IsFrameIntact(uint64_t sequence) = 0;
  virtual StatusCode TakeSingleImage(Img8Bit** frame) = 0;
  // A micro-scan whose sub-images are then taken in order with NextFrame.
  virtual StatusCode ScanSubImages() = 0;

  // The current mode's capture steps on a frame (a copy without a step list), with the frame
  // rate of the worker in the meta information. `out` is allocated by the call.
  virtual StatusCode ProcessFrame(const Img8Bit& frame, Img8Bit& out) = 0;

  // Waits for the optics to settle; tests count the pauses instead.
  virtual void Pause(int32_t milliseconds);
};

}  // namespace ORVA
