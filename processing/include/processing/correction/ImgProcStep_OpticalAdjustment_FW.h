#pragma once
// The optical-adjustment mode: the firmware delivers four horizontal sensor stripes stacked on top
// of each other; the step switches that mode on, keeps the stripe positions (read from and written
// to the scanner) and composes each frame into a full-height image with every stripe at its row.
#include <cstdint>
#include <string>
#include <vector>

#include "processing/ImgProcStep.h"

namespace device_io {
class Device;
}

namespace ORVA {

class ImgProcStep_OpticalAdjustment_FW : public ImgProcStep {
 public:
  ImgProcStep_OpticalAdjustment_FW(device_io::Device* comm, const SIZE& resultSize, int32_t stripeMode,
                                   int32_t stripeCount, int32_t stripeHeight, bool invertPositions,
                                   uint8_t fillValue);
  ~ImgProcStep_OpticalAdjustment_FW() override;

  // "jm": mode 1 or 2.
  StatusCode SetMode(int32_t mode);
  // "js" per stripe, in image rows.
  StatusCode ReadStripePositions(std::vector<int32_t>& out);
  // -1 and nothing sent unless the positions pass the checks of the composition.
  StatusCode WriteStripePositions(const std::vector<int32_t>& positions);

  const std::vector<int32_t>& GetPositions() const { return positions_; }
  int32_t GetAppliedMode() const { return appliedMode_; }

 protected:
  StatusCode Init_Impl() override;
  StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value) override;
  StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value) override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetEndUserImageSize_Impl(const SIZE* in, SIZE* out) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  // Count, range 0..H - h, one direction and at least a stripe height apart.
  bool _CheckPositions(const std::vector<int32_t>& positions, bool& ascending) const;
  // The scanner's count from the other end of the image, when it does.
  int32_t _Invert(int32_t v) const;

  device_io::Device* comm_;
  SIZE resultSize_;
  int32_t stripeMode_;
  int32_t stripeCount_;
  int32_t stripeHeight_;
  bool invertPositions_;
  uint8_t fillValue_;
  int32_t appliedMode_ = 0;
  std::vector<int32_t> positions_;
};

}  // namespace ORVA
