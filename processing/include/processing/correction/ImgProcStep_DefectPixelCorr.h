#pragma once
// Defect-pixel correction: a program of 16-bit words kept in the channel memory walks to each
// defective pixel and replaces it by the mean of two neighbours. The firmware form switches the
// scanner's own correction; the host form runs the program over each image.
#include <cstdint>

#include "image/DefectsProg.h"
#include "processing/ImgProcStep.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IChannelMemory;

class ImgProcStep_DefectPixelCorr : public ImgProcStep {
 public:
  ImgProcStep_DefectPixelCorr(ImgProcStepType type, bool enabled, bool inPlace, IChannelMemory* memory, int32_t key,
                              bool readRequired);
  ~ImgProcStep_DefectPixelCorr() override;

  virtual StatusCode LoadParametersFromDevice();
  virtual StatusCode WriteParametersToDevice();

  const DefectsProg::MicroProg& GetProgram() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;
  // Around each access to the stored program: the firmware form pauses its correction.
  virtual void _PauseDeviceCorrection(bool pause) {}

  IChannelMemory* memory_;
  int32_t key_;
  bool readRequired_;
  DefectsProg::MicroProg params_;
};

class ImgProcStep_DefectPixelCorr_FW : public ImgProcStep_DefectPixelCorr {
 public:
  // Starts as the scanner's correction is ("fpc" bit 0).
  ImgProcStep_DefectPixelCorr_FW(device_io::Device* device, IChannelMemory* memory, int32_t key, bool readRequired);

  StatusCode SwitchFirmwareCorrection(bool on);

 protected:
  StatusCode Enable_Impl(bool enable) override;
  void _PauseDeviceCorrection(bool pause) override;

 private:
  device_io::Device* device_;
};

class ImgProcStep_DefectPixelCorr_SW : public ImgProcStep_DefectPixelCorr {
 public:
  // flipVertical: the program addresses the image turned upside down.
  ImgProcStep_DefectPixelCorr_SW(IChannelMemory* memory, int32_t key, bool readRequired, bool flipVertical);

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  bool flipVertical_;
};

}  // namespace ORVA
