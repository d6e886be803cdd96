#pragma once
// Drops the info-line bytes at the end of every raw row; can hand the frame's image tag on as
// "HardwareImageNumber".
#include "processing/ImgProcStep.h"
#include "processing/StepChannelParts.h"

namespace ORVA {

class ImgProcStep_RemoveLineAnalyzer_SW : public ImgProcStep {
 public:
  // analyzer is the channel's (not owned, may be null).
  ImgProcStep_RemoveLineAnalyzer_SW(int32_t columns, ILineAnalyzerInfo* analyzer, bool storeImageNumber);
  ~ImgProcStep_RemoveLineAnalyzer_SW() override;

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  int32_t columns_;
  ILineAnalyzerInfo* analyzer_;
  bool storeImageNumber_;
};

}  // namespace ORVA
