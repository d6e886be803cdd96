#pragma once
// Cuts a fixed rectangle out of the frame.
#include "processing/FrameShapingStep.h"

namespace ORVA {

class ImgProcStep_CropImage_SW : public FrameShapingStep {
 public:
  ImgProcStep_CropImage_SW(const POINT& offset, const SIZE& size);
  ~ImgProcStep_CropImage_SW() override;

 protected:
  // -660, dst untouched, when the rectangle leaves the source.
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  POINT offset_;
  SIZE size_;
};

}  // namespace ORVA
