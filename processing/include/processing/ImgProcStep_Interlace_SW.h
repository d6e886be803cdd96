#pragma once
// Weaves two half-height fields into one full-height frame: the BIV state of the info line says
// whether a field goes to the even or the odd rows. The first frame of a run asks for the second.
#include "foundation/TraceChannel.h"
#include "image/MicroScanGrid.h"
#include "processing/ImgProcStep.h"
#include "processing/StepChannelParts.h"

namespace ORVA {

class ImgProcStep_Interlace_SW : public ImgProcStep {
 public:
  // analyzer is the channel's (not owned); it must tell the BIV state.
  explicit ImgProcStep_Interlace_SW(ILineAnalyzerInfo* analyzer);
  ~ImgProcStep_Interlace_SW() override;

  // Writes src into dst's odd rows (state 2) or even rows (state 3); the other rows keep what
  // they held.
  StatusCode DeinterlaceFrame(Img8Bit* dst, const Img8Bit* src, int32_t procCtrl);

 protected:
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out) override;

 private:
  ILineAnalyzerInfo* analyzer_;
  TraceChannel trace_;
  const ScanTable* fields_;
};

}  // namespace ORVA
