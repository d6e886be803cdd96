#pragma once
// Horizontal scale correction: the firmware form stands for modes whose images the scanner has
// already corrected; the host form rescales each image by a fixed factor.
#include <memory>

#include "image/GeoScaleX.h"
#include "processing/ImgProcStep.h"
#include "processing/correction/GeoMappedStep.h"

namespace ORVA {

class ImgProcStep_GeoCorrScaleX : public ImgProcStep {
 public:
  ImgProcStep_GeoCorrScaleX(ImgProcStepType type, bool enabled, bool inPlace);
};

class ImgProcStep_GeoCorrScaleX_FW : public ImgProcStep_GeoCorrScaleX {
 public:
  ImgProcStep_GeoCorrScaleX_FW();

 protected:
  // The scanner's correction cannot be switched off from here.
  StatusCode Enable_Impl(bool enable) override;
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override;
};

class ImgProcStep_GeoCorrScaleX_SW : public GeoMappedStep<ImgProcStep_GeoCorrScaleX> {
 public:
  ImgProcStep_GeoCorrScaleX_SW(const SIZE& sourceSize, const SIZE& objectSize, const Rect& margins,
                               double factor);
  ~ImgProcStep_GeoCorrScaleX_SW() override;

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  const GeoParams& _GeoModel() const override { return params_; }
  Rect _GeoMargins() const override { return margins_; }

 private:
  Rect margins_;
  GeoParams_ScaleX params_;
  std::unique_ptr<GeoCorr_ScaleX> corrector_;
};

}  // namespace ORVA
