#pragma once
// The 925 x 735 ppi HALVIK A sensor as the HALVIK, MOSKEL and MOSKEL_ID channels build it: its
// parts, its three tagged blocks, and the host steps that correct its raw frames with parameters
// from those blocks (nothing is corrected in the firmware).
#include "BuildSupport.h"

namespace ORVA {

class HalvikSensor {
 public:
  explicit HalvikSensor(const ChannelArguments& arguments) : b_(arguments) {}

  // The parts and blocks; false when a part cannot be made (the build then gives no channel).
  bool Make(const char* channelName, int32_t shutterLimit, bool heater);

  ChannelBuild& Build() { return b_; }
  bool OnPad() const { return pad_; }

  ImgProcStep* DefectPixels() const;
  ImgProcStep* RemoveLineAnalyzer() const;
  ImgProcStep* Shift() const;
  // The whole platen; margins widen the source window (the raw mode's).
  ImgProcStep* Trapezoid(const Rect& margins = Rect(0, 0, 0, 0)) const;
  // The roll window of the sensor, mapped to an 800 x 750 finger image.
  ImgProcStep* RollWindow() const;
  // Only the full-platen modes fill the pad's rim; the finger window lies inside it.
  ImgProcStep* PadFill() const;
  ImgProcStep* Roll() const;
  static ImgProcStep* Preview();
  static ImgProcStep* PerfectImage();
  static ImgProcStep* FingerCrop();
  static ImgProcStep* Average();
  static ImgProcStep* Sharpen(const MTF_Params& params);
  static ImgProcStep* SharpenHalvikA();
  static ImgProcStep* SlopeOffset();

  // A capture mode of the sensor; the ten-print preview also makes the background correction.
  void Mode(int32_t id, double capture, double target, int32_t camMode, int32_t bufferLength,
            ImgProcStepList* steps);
  // The tail the sensor's channels share.
  Channel* Finish(int32_t brightnessOptimization = 1);

 private:
  ChannelBuild b_;
  IChannelMemory* defects_ = nullptr;
  IChannelMemory* geometry_ = nullptr;
  IChannelMemory* params_ = nullptr;
  bool pad_ = false;
  bool required_ = true;
};

}  // namespace ORVA
