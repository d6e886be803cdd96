#pragma once
// Places a section frame, sent for part of the sensor, at its place in a white full-size image.
#include "processing/FrameShapingStep.h"
#include "processing/StepChannelParts.h"

namespace ORVA {

class ImgProcStep_SectionToFullImage_SW : public FrameShapingStep {
 public:
  ImgProcStep_SectionToFullImage_SW(ILineAnalyzerInfo* analyzer, const SIZE& fullSize);
  ~ImgProcStep_SectionToFullImage_SW() override;

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  ILineAnalyzerInfo* analyzer_;
  SIZE fullSize_;
};

}  // namespace ORVA
