/*
 * Corrects a frame against the shared background image and applies contrast limits in the same
 * pass. The shared state chooses the output: the corrected frame, the background itself or the
 * unchanged source. For a correction, the limits come from lut_ and the kernel works in place on a
 * copy of the source in dst. Init has to size the kernel to the input first.
 */
#include "processing/ImgProcStep_BackgroundCorrectionAndLUT_SW.h"

namespace ORVA {

ImgProcStep_BackgroundCorrectionAndLUT_SW::ImgProcStep_BackgroundCorrectionAndLUT_SW(
    SharedChannelDataBackCorr* shared, ILUTBounds* lut)
    : ImgProcStep(IMGPROCSTEP_BACKCORR_AND_CONTRASTOPT, true, true, false, false),
      shared_(shared),
      lut_(lut) {}

ImgProcStep_BackgroundCorrectionAndLUT_SW::ImgProcStep_BackgroundCorrectionAndLUT_SW(
    SharedChannelDataBackCorr* shared, ILUTBounds* lut, bool useGainImage)
    : ImgProcStep(IMGPROCSTEP_BACKCORR_AND_CONTRASTOPT, true, true, false, false),
      shared_(shared),
      lut_(lut),
      kernel_(useGainImage) {}

ImgProcStep_BackgroundCorrectionAndLUT_SW::~ImgProcStep_BackgroundCorrectionAndLUT_SW() = default;

StatusCode ImgProcStep_BackgroundCorrectionAndLUT_SW::Init_Impl() {
  const SIZE size = GetInputSize();
  return kernel_.Init(size.cx, size.cy) < 0 ? ERR_MEM_ALLOC : STATUS_OK;
}

void ImgProcStep_BackgroundCorrectionAndLUT_SW::Exit_Impl() {
  kernel_.Exit();
}

StatusCode ImgProcStep_BackgroundCorrectionAndLUT_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src,
                                                                   Img8Bit* dst, ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!shared_) return ERR_IMG_PROCESSING;
  // Read once, so both comparisons below see the same state even if another thread changes it in
  // between.
  const int32_t state = shared_->state.load();
  if (state != SharedChannelDataBackCorr::kStateCorrect)
    return CopyUnlessSame(state == SharedChannelDataBackCorr::kStateBackground ? &shared_->background : src,
                          dst);
  if (!shared_->background.IsAllocated() || !lut_) return ERR_IMG_PROCESSING;
  uint32_t lower = 0, upper = 0;
  const StatusCode rc = lut_->GetLUT(&lower, &upper);
  // Only negative codes stop the step; a positive one still goes on with the limits.
  if (rc < 0) return rc;
  // Outside this window the table would reach past its 256 entries.
  if (!(lower < upper && upper <= 255)) return ERR_IMG_PROCESSING;
  const StatusCode copied = CopyUnlessSame(src, dst);
  if (copied != STATUS_OK) return copied;
  // In place on dst, so that dst keeps its memory whichever kernel runs.
  return kernel_.Apply(*dst, *dst, shared_->background, static_cast<int32_t>(shared_->timestamp),
                       static_cast<int32_t>(lower), static_cast<int32_t>(upper));
}

StatusCode ImgProcStep_BackgroundCorrectionAndLUT_SW::Enable_Impl(bool enable) {
  // Enabling is accepted as a no-op, while switching this step off is refused with its own error
  // code.
  return enable ? STATUS_OK : ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP;
}

}  // namespace ORVA
