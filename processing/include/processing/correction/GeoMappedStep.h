/*
 * Answers the size, offset and mapping hooks of a step from two things the derived class supplies,
 * a geometry model and its margins. Single points go through the geo_mapping functions, which get
 * the model and the enabled flag, while pixel lists are only shifted by whole margins or passed
 * through unchanged.
 */
#pragma once
// The sizes, output offset and point and pixel-list mapping of a host geometry step that resamples
// through a model with margins around the object area: the table, trapezoid and horizontal scale
// steps share them.
#include "image/GeoParams.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

namespace geo_mapping {
StatusCode ObjToImg(const IGeoParams& model, const Rect& m, bool enabled, const double in[2], double out[2]);
StatusCode ImgToObj(const IGeoParams& model, const Rect& m, bool enabled, const double in[2], double out[2]);
StatusCode ImgToSensor(const IGeoParams& model, bool enabled, const double in[2], double out[2]);
StatusCode SensorToImg(const IGeoParams& model, bool enabled, const double in[2], double out[2]);
// Enabled: every pixel moved by (dx, dy); disabled: -3.
StatusCode MovePixels(bool enabled, int32_t dx, int32_t dy, const PixelList& in, PixelList& out);
}  // namespace geo_mapping

// Base must bring ImgProcStep's interface. Because it is a template parameter, its members are
// found only through this->, as in the calls below.
template <class Base>
class GeoMappedStep : public Base {
 public:
  using Base::Base;

 protected:
  // Asked anew on every query and returned by reference, so the model must outlive the call.
  virtual const GeoParams& _GeoModel() const = 0;
  virtual Rect _GeoMargins() const = 0;

  // The input size is ignored and the enabled flag is not consulted: sizes and offset come from
  // the model and margins even while the step is disabled.
  StatusCode GetResultImageSize_Impl(const SIZE*, SIZE* out) override {
    *out = _GeoModel().GetDstSize();
    return STATUS_OK;
  }
  StatusCode GetEndUserImageSize_Impl(const SIZE*, SIZE* out) override {
    *out = _GeoModel().GetObjSize();
    return STATUS_OK;
  }
  StatusCode GetOutputOffset_Impl(Rect* out) override {
    *out = _GeoMargins();
    return STATUS_OK;
  }

  StatusCode TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return geo_mapping::ObjToImg(_GeoModel(), _GeoMargins(), this->IsEnabled(), in, out);
  }
  StatusCode TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) override {
    return geo_mapping::ImgToObj(_GeoModel(), _GeoMargins(), this->IsEnabled(), in, out);
  }
  StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) override {
    return geo_mapping::ImgToSensor(_GeoModel(), this->IsEnabled(), in, out);
  }
  StatusCode TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]) override {
    return geo_mapping::SensorToImg(_GeoModel(), this->IsEnabled(), in, out);
  }
  // With left 10 and top 4, object pixel (5, 7) becomes image pixel (15, 11); the reverse below
  // negates both margins and gives (5, 7) again. Right and bottom play no part.
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override {
    const Rect m = _GeoMargins();
    return geo_mapping::MovePixels(this->IsEnabled(), m.left, m.top, in, out);
  }
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override {
    const Rect m = _GeoMargins();
    return geo_mapping::MovePixels(this->IsEnabled(), -m.left, -m.top, in, out);
  }
  // Unlike single sensor points, which are mapped with the model, sensor pixel lists use the
  // identity while disabled and get -3 while enabled.
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override {
    return this->_MapPixelsIfDisabled(in, out);
  }
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override {
    return this->_MapPixelsIfDisabled(in, out);
  }
};

}  // namespace ORVA
