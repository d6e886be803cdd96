/*
 * Overrides the mapping hooks of ImgProcStep, handing points and pixel lists to shared base bodies
 * that look at the enabled flag alone. Derived steps add the pixel work and, where it changes, the
 * result size.
 */
#pragma once
// Steps that cut, place, subsample or mirror whole frames: enabled, they pass object-plane
// coordinates through and refuse sensor ones (-3); disabled, the reverse.
#include "processing/ImgProcStep.h"

namespace ORVA {

class FrameShapingStep : public ImgProcStep {
 public:
  using ImgProcStep::ImgProcStep;

 protected:
  // An enabled step returns (10, 20) as (10, 20) in both directions: no shift, scale or mirroring
  // done by the derived step enters the coordinates.
  StatusCode TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return _MapCoordIfEnabled(in, out);
  }
  StatusCode TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) override {
    return _MapCoordIfEnabled(in, out);
  }
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override {
    return _MapPixelsIfEnabled(in, out);
  }
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override {
    return _MapPixelsIfEnabled(in, out);
  }
  StatusCode TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return _MapCoordIfDisabled(in, out);
  }
  StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) override {
    return _MapCoordIfDisabled(in, out);
  }
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override {
    return _MapPixelsIfDisabled(in, out);
  }
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override {
    return _MapPixelsIfDisabled(in, out);
  }
};

}  // namespace ORVA
