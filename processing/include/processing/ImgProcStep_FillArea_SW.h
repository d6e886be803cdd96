#pragma once
// Paints a band of rows or columns at one edge of the frame with a fixed grey value.
#include "processing/ImgProcStep.h"

namespace ORVA {

class ImgProcStep_FillArea_SW : public ImgProcStep {
 public:
  // fillType: FILL_BOTTOM_ROWS, FILL_TOP_ROWS, FILL_LEFT_COLUMNS, FILL_RIGHT_COLUMNS (any other
  // value fills the whole frame); delta: rows or columns of the band.
  ImgProcStep_FillArea_SW(int32_t fillType, int32_t delta, uint8_t fillValue);
  ~ImgProcStep_FillArea_SW() override;

  // The band within a frame of the given size (left, top, right, bottom; right and bottom
  // exclusive).
  RECT BandIn(int32_t width, int32_t height) const;

 protected:
  StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value) override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  int32_t fillType_;
  int32_t delta_;
  uint8_t fillValue_;
};

}  // namespace ORVA
