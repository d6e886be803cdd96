/*
 * Applies a scale correction in two forms. The FW form refuses to be switched off and maps pixel
 * lists, while the SW form transforms images itself. For the SW form Init_Impl has to succeed
 * before Execute_Impl, since it fits the model to the input size, checks it and builds the
 * corrector from it. Exit_Impl drops the corrector, and Execute_Impl then reports an error.
 */
#include "processing/correction/ImgProcStep_GeoCorrScaleX.h"

#include "CorrectionSupport.h"
#include "processing/ParameterVerificationDetails.h"

namespace ORVA {

ImgProcStep_GeoCorrScaleX::ImgProcStep_GeoCorrScaleX(ImgProcStepType type, bool enabled, bool inPlace)
    : ImgProcStep(type, enabled, inPlace, false, false) {}

ImgProcStep_GeoCorrScaleX_FW::ImgProcStep_GeoCorrScaleX_FW()
    : ImgProcStep_GeoCorrScaleX(IMGPROCSTEP_GEOCORR, true, true) {}

StatusCode ImgProcStep_GeoCorrScaleX_FW::Enable_Impl(bool enable) {
  return enable ? STATUS_OK : ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP;
}
StatusCode ImgProcStep_GeoCorrScaleX_FW::TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
StatusCode ImgProcStep_GeoCorrScaleX_FW::TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
StatusCode ImgProcStep_GeoCorrScaleX_FW::TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}
StatusCode ImgProcStep_GeoCorrScaleX_FW::TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}

ImgProcStep_GeoCorrScaleX_SW::ImgProcStep_GeoCorrScaleX_SW(const SIZE& sourceSize, const SIZE& objectSize,
                                                           const Rect& margins, double factor)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false),
      margins_(margins),
      params_(RECT{margins.left, margins.top, margins.right, margins.bottom}, objectSize, sourceSize) {
  params_.SetFactor(factor);
}

ImgProcStep_GeoCorrScaleX_SW::~ImgProcStep_GeoCorrScaleX_SW() = default;

StatusCode ImgProcStep_GeoCorrScaleX_SW::Init_Impl() {
  // SetSizes takes the source size first, whereas the params_ constructor takes the object size
  // first; both are SIZE, so a swap would still compile. The corner check below depends on the
  // real input size and has to follow.
  params_.SetSizes(GetInputSize(), params_.GetObjSize());
  ParameterVerificationDetails corners;
  if (!correction::CheckObjectCorners({&params_}, margins_.left, margins_.top, params_.GetObjSize(),
                                      params_.GetSrcSize(), corners))
    return ERR_INVALID_PARAM_VALUE;
  corrector_.reset(new (std::nothrow) GeoCorr_ScaleX(params_, 42));
  return corrector_ ? STATUS_OK : ERR_MEM_ALLOC;
}

void ImgProcStep_GeoCorrScaleX_SW::Exit_Impl() {
  corrector_.reset();
}

StatusCode ImgProcStep_GeoCorrScaleX_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                      ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!corrector_) return ERR_IMG_PROCESSING;
  // Transform takes the destination first, the reverse of this method's parameters. The low 16
  // bits of its result decide, so 65535 narrows to -1 and counts as a failure.
  return static_cast<int16_t>(corrector_->Transform(*dst, *src)) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
