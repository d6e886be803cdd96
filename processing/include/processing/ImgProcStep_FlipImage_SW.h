/*
 * Overrides only the pixel work: the result size is left to ImgProcStep and the mappings to
 * FrameShapingStep, so coordinates are not mirrored.
 */
#pragma once
// Mirrors the frame left-right and/or top-bottom.
#include "processing/FrameShapingStep.h"

namespace ORVA {

class ImgProcStep_FlipImage_SW : public FrameShapingStep {
 public:
  ImgProcStep_FlipImage_SW(bool flipHorizontal, bool flipVertical);
  ~ImgProcStep_FlipImage_SW() override;

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  bool flipHorizontal_;
  bool flipVertical_;
};

}  // namespace ORVA
