#pragma once
// The info line the camera appends to every row of a raw frame: where its fields are for the
// current camera window, the scanner's line-analyzer window ("lan") and processing register
// ("lp"), and the fields read back out of raw frames.
#include <cstdint>

#include "channel/PartConfigs.h"
#include "processing/StepChannelParts.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}
class Img8Bit;

namespace ORVA {

// The steps read the info line through the interface processing defines.
class LineAnalyzer : public ILineAnalyzerInfo {
 public:
  LineAnalyzer(device_io::Device* comm, const LineAnalyzerConfig& config);
  StatusCode GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) override;
  virtual StatusCode SetGeometry(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                                 int32_t lanaOffsX, int32_t lanaOffsY);

  // SetGeometry, the window register, the pixel mode, processing off; the first failure.
  StatusCode Configure(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY, int32_t lanaOffsX,
                       int32_t lanaOffsY);
  StatusCode WriteWindowRegister();
  StatusCode ReadPixelMode();
  StatusCode EnableLanaProcessing(bool enable);
  StatusCode CheckLineCopies(const Img8Bit& frame, int32_t* tag) override;
  StatusCode GetAreaColumns(int32_t* low, int32_t* high) const;
  StatusCode GetPositionSumColumns(int32_t* low, int32_t* high) const;
  int32_t GetInfoWidth() const override { return config_.infoWidth; }
  int32_t GetPixelMode() const { return pixelMode_; }
  // (window end << 16) | window start.
  uint32_t GetWindowRegister() const { return (windowEnd_ << 16) | windowStart_; }

 protected:
  // The frame has pixels and exactly the configured size.
  bool fits(const Img8Bit& frame) const;
  static uint16_t word(const uint8_t* row, int32_t lowColumn);

  device_io::Device* comm_;
  LineAnalyzerConfig config_;
  int32_t width_ = 0, height_ = 0;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t sectionXColumn_ = 0, sectionYColumn_ = 0, tagColumn_ = 0, areaColumn_ = 0, sumColumn_ = 0;
  uint32_t windowStart_ = 0, windowEnd_ = 0;
  int32_t pixelMode_ = 128;
};

// Models that carry the section position and the BIV state in tagged rows.
class LineAnalyzer_WithBIV : public LineAnalyzer {
 public:
  using LineAnalyzer::LineAnalyzer;
  StatusCode GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) override;
  StatusCode SetGeometry(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY, int32_t lanaOffsX,
                         int32_t lanaOffsY) override;
  // The value byte of the last of the first 16 rows tagged 15: 1, 2 or 3, else 0.
  StatusCode GetBivState(const Img8Bit& frame, int32_t* state) override;

 private:
  static constexpr int32_t kTaggedRows = 16;
  int32_t valueColumn_ = 0;
  int32_t rowTagColumn_ = 0;
};

}  // namespace ORVA
