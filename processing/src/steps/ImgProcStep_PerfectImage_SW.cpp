/*
 * Runs the PerfectImg filter from src to dst with two options fixed at construction.
 */
#include "processing/ImgProcStep_PerfectImage_SW.h"

#include "image/PerfectImg.h"

namespace ORVA {

ImgProcStep_PerfectImage_SW::ImgProcStep_PerfectImage_SW(bool option1, bool option2, bool postProcessing)
    : ImgProcStep(IMGPROCSTEP_PERFECT_IMAGE, true, true, postProcessing, false),
      option1_(option1),
      option2_(option2) {}

ImgProcStep_PerfectImage_SW::~ImgProcStep_PerfectImage_SW() = default;

StatusCode ImgProcStep_PerfectImage_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                     ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  // Created anew for each frame, so this object carries nothing over from one image to the next.
  PerfectImg perfect(option1_, option2_);
  return perfect.Execute(*src, *dst) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
