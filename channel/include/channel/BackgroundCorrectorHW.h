#pragma once
// The hardware background correctors: each has the firmware make one correction image ("cor"
// with the image's mode, then "avg" polled until its finished bit) and frames it with the
// commands its kind needs.
#include <chrono>
#include <cstdint>
#include <string>

#include "channel/IOffsetImageCorrectorHW.h"

namespace device_io {
class Device;
}
class TraceChannel;

namespace ORVA {

class Shutter;

class BackgroundCorrectorHW {
 public:
  // The firmware's correction image may take a minute.
  static constexpr int32_t kTimeoutMs = 60000;
  static constexpr int32_t kPollPauseMs = 10;
  // Bit of the "avg" answer set once the image is made.
  static constexpr uint32_t kFinishedBit = 0x8;

  BackgroundCorrectorHW(TraceChannel* logger, const std::string& name, device_io::Device* comm)
      : logger_(logger), name_(name), comm_(comm) {}

  // "cor <mode>", then "avg" every 10 ms until bit 3 is set; -602 after the time-out.
  StatusCode TakeNewCorrImage(int32_t mode);

  // Tests shorten the time-out and the pause.
  void SetTiming(int32_t timeoutMs, int32_t pauseMs) {
    timeoutMs_ = timeoutMs;
    pauseMs_ = pauseMs;
  }

 protected:
  TraceChannel* logger_;
  std::string name_;
  device_io::Device* comm_;

 private:
  int32_t timeoutMs_ = kTimeoutMs;
  int32_t pauseMs_ = kPollPauseMs;
};

class SlopeImageCorrectorHW : public ISlopeImageCorrectorHW, public BackgroundCorrectorHW {
 public:
  SlopeImageCorrectorHW(TraceChannel* logger, const std::string& name, device_io::Device* comm)
      : BackgroundCorrectorHW(logger, name, comm) {}
  ~SlopeImageCorrectorHW() override = default;
  StatusCode CreateSlopeImage(AcquisitionWorker* worker, int32_t correctionMode,
                              int32_t testImageMode) override;
  // The image mode for a correction mode: the test image's, else 0x10 (mode 2), 0x20 (mode 4), 0.
  static int32_t ImageMode(int32_t correctionMode, int32_t testImageMode);
};

class OffsetImageCorrectorHW_sdi_ctp : public IOffsetImageCorrectorHW, public BackgroundCorrectorHW {
 public:
  OffsetImageCorrectorHW_sdi_ctp(TraceChannel* logger, const std::string& name, device_io::Device* comm)
      : BackgroundCorrectorHW(logger, name, comm) {}
  ~OffsetImageCorrectorHW_sdi_ctp() override = default;
  StatusCode CreateOffsetImage(AcquisitionWorker* worker, int32_t testImageMode) override;
};

class OffsetImageCorrectorHW_Shutter_ofc : public IOffsetImageCorrectorHW, public BackgroundCorrectorHW {
 public:
  OffsetImageCorrectorHW_Shutter_ofc(TraceChannel* logger, const std::string& name, device_io::Device* comm,
                                     Shutter* shutter, int32_t darkShutterValue)
      : BackgroundCorrectorHW(logger, name, comm), shutter_(shutter), darkShutterValue_(darkShutterValue) {}
  ~OffsetImageCorrectorHW_Shutter_ofc() override = default;
  // The shutter it found is set back on every way out once it was changed.
  StatusCode CreateOffsetImage(AcquisitionWorker* worker, int32_t testImageMode) override;

 private:
  Shutter* shutter_;
  int32_t darkShutterValue_;
};

}  // namespace ORVA
