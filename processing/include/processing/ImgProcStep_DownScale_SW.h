#pragma once
// Keeps every factorX-th pixel of every factorY-th row, from a fixed starting phase.
#include "image/MicroScanGrid.h"
#include "processing/FrameShapingStep.h"

namespace ORVA {

class ImgProcStep_DownScale_SW : public FrameShapingStep {
 public:
  ImgProcStep_DownScale_SW(uint16_t factorX, uint16_t factorY, POINT phase, bool postProcessing);
  ImgProcStep_DownScale_SW(uint16_t factor, bool postProcessing);
  ~ImgProcStep_DownScale_SW() override;

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  int32_t factorX_;
  int32_t factorY_;
  ScanTable* scanTable_;
};

}  // namespace ORVA
