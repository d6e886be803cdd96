#pragma once
// Cuts a window of fixed size centred on the rolled finger ("TotalBoundsL"/"TotalBoundsR" of the
// meta information, else the frame's middle) and moves "Position" into the window.
#include "processing/FrameShapingStep.h"

namespace ORVA {

class ImgProcStep_CropImageDynamic_SW : public FrameShapingStep {
 public:
  explicit ImgProcStep_CropImageDynamic_SW(const SIZE& window);
  ~ImgProcStep_CropImageDynamic_SW() override;

  // The window's place in a frame of width srcWidth for the given meta information.
  RECT WindowIn(int32_t srcWidth, const ImgProcMetaInfo* meta) const;

 protected:
  // -660, dst and meta untouched, when the window leaves the source.
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  SIZE window_;
};

}  // namespace ORVA
