#pragma once
// Whitens the background around the fingers (the image library's perfect-image processing).
#include "processing/ImgProcStep.h"

namespace ORVA {

class ImgProcStep_PerfectImage_SW : public ImgProcStep {
 public:
  ImgProcStep_PerfectImage_SW(bool option1, bool option2, bool postProcessing);
  ~ImgProcStep_PerfectImage_SW() override;

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  bool option1_;
  bool option2_;
};

}  // namespace ORVA
