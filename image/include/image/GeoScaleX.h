#pragma once
// Horizontal-only geometry: one factor of source pixels per destination pixel.
#include <cstdint>

#include "image/GeoCorr.h"
#include "image/GeoParams.h"

class GeoParams_ScaleX : public GeoParams {
 public:
  GeoParams_ScaleX(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;

  double GetFactor() const { return factor_; }
  void SetFactor(double factor) { factor_ = factor; }

 private:
  double factor_ = 1.0;
};

class GeoCorr_ScaleX : public GeoCorr {
 public:
  GeoCorr_ScaleX(const GeoParams_ScaleX& model, int32_t fill);
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

 private:
  RECT margins_;
  double factor_;
};
