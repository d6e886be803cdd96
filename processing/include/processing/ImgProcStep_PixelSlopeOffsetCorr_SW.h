#pragma once
// Repairs listed runs of faulty sensor pixels: from a median-filtered copy of the frame (SLOPE
// and OFFSET both 0), or as source / SLOPE + OFFSET. The list comes through SetParameters and is
// emptied by every Init.
#include "image/PixelSlopeOffsetCorr_Params.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"

namespace ORVA {

class ImgProcStep_PixelSlopeOffsetCorr_SW : public ImgProcStep {
 public:
  explicit ImgProcStep_PixelSlopeOffsetCorr_SW(uint8_t radius);
  ~ImgProcStep_PixelSlopeOffsetCorr_SW() override;

  const PixelSlopeOffsetCorr_Params& GetCorrections() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  // -622 before Init; -660 for an unreadable archive or an entry with slope 0 and a non-zero
  // offset (nothing changes then).
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  // Reads and checks a list; 0, or -660 with the refused entries' pixels in details (when given).
  StatusCode ReadChecked(IReadableArchive& archive, PixelSlopeOffsetCorr_Params& read,
                         ParameterVerificationDetails* details);

  PixelSlopeOffsetCorr_Params params_;
  uint8_t radius_;
};

}  // namespace ORVA
