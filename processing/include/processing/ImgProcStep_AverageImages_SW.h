#pragma once
// Replaces each frame by the average of the last N frames of the run; until N frames were seen it
// asks for more (602) or passes the frame through.
#include <memory>

#include "image/ImgFloatingAverage.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

class ImgProcStep_AverageImages_SW : public ImgProcStep {
 public:
  static constexpr int32_t kMaxImageCount = 256;

  ImgProcStep_AverageImages_SW(int32_t imageCount, bool returnNeedMoreImages);
  ~ImgProcStep_AverageImages_SW() override;

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  // AVERAGE_IMAGES_IMAGE_COUNT, 1 to 256; the configured count returns with the next Init.
  StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value) override;
  StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value) override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  StatusCode NewAverager();

  std::unique_ptr<ImgFloatingAverage> averager_;
  bool returnNeedMoreImages_;
  int32_t configuredCount_;
  int32_t currentCount_;
};

}  // namespace ORVA
