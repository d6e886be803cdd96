#pragma once
// Divides each frame by the channel's host background and spreads the LUT window over 0 to 255
// (models whose LUT works on the host). It cannot be switched off.
#include "processing/BackgroundCorrectionLUT_Kernels.h"
#include "processing/ImgProcStep.h"
#include "processing/SharedChannelData.h"
#include "processing/StepChannelParts.h"

namespace ORVA {

class ImgProcStep_BackgroundCorrectionAndLUT_SW : public ImgProcStep {
 public:
  // shared and lut are the channel's (not owned).
  ImgProcStep_BackgroundCorrectionAndLUT_SW(SharedChannelDataBackCorr* shared, ILUTBounds* lut);
  // The same with the kernel chosen by the caller (tests, the updater's build).
  ImgProcStep_BackgroundCorrectionAndLUT_SW(SharedChannelDataBackCorr* shared, ILUTBounds* lut,
                                            bool useGainImage);
  ~ImgProcStep_BackgroundCorrectionAndLUT_SW() override;

  bool UsesGainImage() const { return kernel_.UseSSE2(); }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  // -660 when the background is missing while correcting, or the LUT window is not
  // 0 <= lower < upper <= 255.
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode Enable_Impl(bool enable) override;

 private:
  SharedChannelDataBackCorr* shared_;
  ILUTBounds* lut_;
  BackgroundCorrectionLUT kernel_;
};

}  // namespace ORVA
