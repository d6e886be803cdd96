/*
 * Mirrors an image horizontally, vertically or both, working in place on dst after the source has
 * been copied there. With both flags set the result is a rotation by 180 degrees, so the order of
 * the flips doesn't matter.
 */
#include "processing/ImgProcStep_FlipImage_SW.h"

namespace ORVA {

ImgProcStep_FlipImage_SW::ImgProcStep_FlipImage_SW(bool flipHorizontal, bool flipVertical)
    : FrameShapingStep(IMGPROCSTEP_FLIP_IMAGE, true, true, false, false),
      flipHorizontal_(flipHorizontal),
      flipVertical_(flipVertical) {}

ImgProcStep_FlipImage_SW::~ImgProcStep_FlipImage_SW() = default;

StatusCode ImgProcStep_FlipImage_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                  ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  StatusCode rc = CopyUnlessSame(src, dst);
  if (rc != STATUS_OK) return rc;
  if (flipHorizontal_) dst->FlipHorizontal();
  if (flipVertical_) dst->FlipVertical();
  return STATUS_OK;
}

}  // namespace ORVA
